/*
 * Answers lookups of province and city names by slot number. The names are UTF-8 literals in one
 * row list; the first name lookup converts them to GBK and copies them into zero-filled arrays of
 * fixed-width slots, held in a function-local static. Later lookups check the indexes and cut the
 * text out of its slot up to the first NUL. The two counts come from constants, so asking for them
 * builds nothing.
 */
#include "search/region_catalogue.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/gbk.h"

namespace zorvik {
namespace {

struct ProvinceRow {
    const char* province;
    std::vector<const char*> cities;  // from slot 1 on, the other-cities entry last
};

// The regions in slot order (UTF-8 here; stored as GBK).
const std::vector<ProvinceRow>& regionRows() {
    // Row order is the numbering: 北京 is province slot 1 and 台湾 slot 34, so a row inserted in the
    // middle shifts the slots of the rows after it. 广东 has the longest list, 21 entries, which
    // together with slot 0 fills its 22 city slots exactly; one more entry would be dropped by the
    // loop bound in tables().
    static const std::vector<ProvinceRow> rows = {
        {"所有省份", {}},
        {"北京", {}},
        {"上海", {}},
        {"天津", {}},
        {"重庆", {}},
        {"浙江",
         {"杭州", "宁波", "温州", "绍兴", "台州", "嘉兴", "金华", "丽水", "湖州", "衢州", "舟山",
          "浙江其它城市"}},
        {"广东", {"广州", "深圳", "珠海", "潮州", "中山", "东莞", "佛山",
                  "惠州", "汕头", "汕尾", "韶关", "肇庆", "河源", "江门",
                  "揭阳", "茂名", "梅州", "清远", "阳江", "云浮", "广东其它城市"}},
        {"福建",
         {"福州", "厦门", "泉州", "漳州", "龙岩", "南平", "宁德", "莆田", "三明", "福建其它城市"}},
        {"江苏",
         {"南京", "苏州", "无锡", "常州", "淮安", "镇江", "扬州", "徐州", "连云港", "南通", "宿迁",
          "泰州", "盐城", "江苏其它城市"}},
        {"安徽",
         {"合肥", "芜湖", "马鞍山", "淮南", "蚌埠", "黄山", "阜阳", "淮北", "铜陵", "毫州", "宣城",
          "安庆", "巢湖", "池州", "六安", "滁州", "宿州", "安徽其它城市"}},
        {"广西",
         {"南宁", "桂林", "北海", "柳州", "梧州", "玉林", "百色", "崇左", "贵港", "河池", "贺州",
          "来宾", "防城港", "钦州", "广西其它城市"}},
        {"贵州", {"贵阳", "安顺", "毕节", "铜仁", "遵义", "六盘水", "贵州其它城市"}},
        {"海南",
         {"海口", "三亚", "琼海", "东方", "儋州", "万宁", "文昌", "安定县", "五指山", "屯昌县",
          "澄迈县", "临高县", "海南其它城市"}},
        {"河北",
         {"石家庄", "保定", "沧州", "秦皇岛", "承德", "邯郸", "唐山", "邢台", "廊坊", "衡水",
          "张家口", "河北其它城市"}},
        {"河南",
         {"郑州", "洛阳", "开封", "焦作", "安阳", "南阳", "周口", "商丘", "新乡", "鹤壁", "平顶山",
          "三门峡", "信阳", "许昌", "驻马店", "漯河", "濮阳", "河南其它城市"}},
        {"黑龙江",
         {"哈尔滨", "大庆", "佳木斯", "鹤岗", "牡丹江", "黑河", "鸡西", "七台河", "齐齐哈尔",
          "双鸭山", "绥化", "伊春", "大兴安岭", "黑龙江其它城市"}},
        {"湖北",
         {"武汉", "黄冈", "黄石", "荆门", "荆州", "潜江", "宜昌", "鄂州", "十堰", "随州", "天门",
          "仙桃", "咸宁", "襄樊", "孝感", "湖北其它城市"}},
        {"湖南",
         {"长沙", "常德", "株洲", "岳阳", "郴州", "怀化", "湘潭", "张家界", "衡阳", "娄底", "邵阳",
          "益阳", "永州", "湖南其它城市"}},
        {"吉林",
         {"长春", "吉林", "四平", "通化", "白城", "白山", "辽源", "松原", "延边", "吉林其它城市"}},
        {"江西",
         {"南昌", "上饶", "抚州", "赣州", "九江", "鹰潭", "吉安", "景德镇", "萍乡", "新余", "宜春",
          "江西其它城市"}},
        {"辽宁",
         {"沈阳", "大连", "鞍山", "丹东", "抚顺", "本溪", "朝阳", "铁岭", "锦州", "辽阳", "阜新",
          "葫芦岛", "盘锦", "营口", "辽宁其它城市"}},
        {"内蒙古",
         {"呼和浩特", "包头", "赤峰", "鄂尔多斯", "呼伦贝尔", "通辽", "乌海", "兴安盟", "巴彦淖尔",
          "乌兰察布盟", "锡林郭勒盟", "内蒙古其它城市"}},
        {"宁夏", {"银川", "固原", "石嘴山", "吴忠", "宁夏其它城市"}},
        {"青海", {"西宁", "海东", "青海其它城市"}},
        {"山东",
         {"济南", "青岛", "烟台", "济宁", "滨州", "莱芜", "日照", "潍坊", "淄博", "德州", "威海",
          "东营", "菏泽", "聊城", "临沂", "泰安", "枣庄", "山东其它城市"}},
        {"山西",
         {"太原", "大同", "晋城", "晋中", "临汾", "吕梁", "朔州", "长治", "忻州", "阳泉", "运城",
          "山西其它城市"}},
        {"陕西",
         {"西安", "咸阳", "汉中", "安康", "宝鸡", "商洛", "铜川", "渭南", "延安", "榆林",
          "陕西其它城市"}},
        {"云南", {"昆明", "保山", "丽江", "玉溪", "昭通", "临沧", "曲靖", "普洱", "云南其它城市"}},
        {"四川",
         {"成都", "宜宾", "绵阳", "巴中", "攀枝花", "达州", "德阳", "遂宁", "广安", "广元", "乐山",
          "泸州", "眉山", "南充", "内江", "雅安", "资阳", "自贡", "四川其它城市"}},
        {"甘肃",
         {"兰州", "白银", "酒泉", "定西", "嘉峪关", "金昌", "庆阳", "陇南", "平凉", "天水", "武威",
          "张掖", "甘肃其它城市"}},
        {"新疆",
         {"乌鲁木齐", "哈密", "和田", "喀什", "吐鲁番", "阿克苏", "阿拉尔", "石河子", "五家渠",
          "克拉玛依", "图木舒克", "新疆其它城市"}},
        {"西藏", {"拉萨", "阿里", "昌都", "林芝", "那曲", "日喀则", "西藏其它城市"}},
        {"香港", {"香港岛", "新界", "香港其它城市"}},
        {"澳门", {}},
        {"台湾",
         {"宜兰县", "桃园县", "苗栗县", "彰化县", "南投县", "云林县", "屏东县", "台东县", "花莲县",
          "澎湖县", "基隆市", "新竹市", "台中市", "嘉义市", "台南市", "台北市", "高雄市", "金门县",
          "台湾其它城市"}},
    };
    return rows;
}

// The two tables as fixed GBK slots, NUL-padded.
struct RegionTables {
    // The empty braces zero the arrays, and putSlot relies on that: it copies only the text, so
    // the NUL after a name and the empty text of unused slots come from here.
    std::array<std::array<char, kProvinceSlotWidth>, kProvinceSlotCount> provinces{};
    std::array<std::array<std::array<char, kCitySlotWidth>, kCitySlotCount>, kProvinceSlotCount>
        cities{};
};

void putSlot(char* slot, std::size_t width, const char* utf8) {
    const std::string gbk = platform::toGbk(utf8);
    // At most width - 1 bytes are copied, so the last byte of the slot stays NUL. 所有省份 takes 8 GBK
    // bytes and leaves 4 of a 12-byte slot.
    std::memcpy(slot, gbk.data(), gbk.size() < width ? gbk.size() : width - 1);
}

const RegionTables& tables() {
    // The language runs this initialiser once, with other threads waiting for it; afterwards the
    // tables are only read, so no lock is needed.
    static const RegionTables t = [] {
        RegionTables built;
        const auto& rows = regionRows();
        for (std::size_t p = 0; p < rows.size() && p < kProvinceSlotCount; ++p) {
            putSlot(built.provinces[p].data(), kProvinceSlotWidth, rows[p].province);
            putSlot(built.cities[p][0].data(), kCitySlotWidth, "所有城市");
            // City c goes to slot c + 1 because slot 0 is taken: for 浙江, c = 0 puts 杭州 in slot 1
            // and c = 11 puts the other-cities entry in slot 12. A row with no cities, such as 澳门,
            // keeps slot 0 alone.
            for (std::size_t c = 0; c < rows[p].cities.size() && c + 1 < kCitySlotCount; ++c)
                putSlot(built.cities[p][c + 1].data(), kCitySlotWidth, rows[p].cities[c]);
        }
        return built;
    }();
    return t;
}

std::string slotText(const char* slot, std::size_t width) {
    // The search stops at the slot width, so a slot without a NUL gives all its bytes instead of
    // running into the next one.
    const void* nul = std::memchr(slot, 0, width);
    return std::string(slot, nul ? static_cast<const char*>(nul) - slot : width);
}

}  // namespace

int provinceCount() { return kProvinceSlotCount; }

std::string provinceName(int p) {
    if (p < 0 || p >= kProvinceSlotCount) return {};
    return slotText(tables().provinces[static_cast<std::size_t>(p)].data(), kProvinceSlotWidth);
}

int citySlotCount() { return kCitySlotCount; }

std::string cityName(int p, int slot) {
    // The check has to come before the casts below, which would turn a negative index into a huge
    // unsigned one.
    if (p < 0 || p >= kProvinceSlotCount || slot < 0 || slot >= kCitySlotCount) return {};
    return slotText(
        tables().cities[static_cast<std::size_t>(p)][static_cast<std::size_t>(slot)].data(),
        kCitySlotWidth);
}

}  // namespace zorvik
