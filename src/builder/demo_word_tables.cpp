/*
 * Holds the vocabulary of the demo data as UTF-8 constants that demo_tables splits at ASCII commas
 * and converts. Neighbouring literals join into one string, so a line break may fall inside an
 * item, but a comma must stand between items. An item's share of the draws is set by how often it
 * is repeated. The header must be included here: its extern declarations give these constants
 * external linkage, which namespace-scope const objects otherwise lack.
 */
#include "builder/demo_word_tables.h"

namespace zorvik::demo_words {

// 王 stands three times, 刘 twice and 黄 once, so they are drawn in the ratio 3 : 2 : 1.
const char* const kSurnames =
    "王,王,王,李,李,李,张,张,张,刘,刘,陈,陈,杨,杨,黄,赵,吴,周,徐,孙,马,朱,胡,郭,何,高,林,罗,郑,梁,"
    "谢,宋,唐,"
    "许,韩,冯,邓,曹,彭,曾,肖,田,董,袁,潘,于,蒋,蔡,余,杜,叶,程,苏,魏,吕,丁,任,沈,姚,卢,姜,崔,钟,谭,"
    "陆,汪,"
    "范,金,石,廖,贾,夏,韦,付,方,白,邹,孟,熊,秦,邱,江,尹,薛,闫,段,雷,侯,龙,史,陶,黎,贺,顾,毛,郝,龚,"
    "邵,万,"
    "钱,严,覃,武,戴,莫,孔,向,汤,欧阳,司马,诸葛,上官";
const char* const kMaleGiven =
    "伟,强,磊,军,勇,杰,涛,明,超,刚,平,辉,鹏,华,飞,鑫,波,斌,宇,浩,凯,健,俊,帆,帅,旭,宁,龙,林,洋,"
    "建华,建国,"
    "志强,志明,国强,海涛,文杰,晓东,永刚,立新,卫东,建军,俊杰,振华,德明,子豪,浩然,宇航,家豪,春生";
const char* const kFemaleGiven =
    "芳,娜,敏,静,丽,艳,娟,霞,秀英,桂英,婷,雪,慧,玲,红,琳,燕,晶,洁,颖,倩,梅,莉,丹,萍,秀兰,丽娟,海燕,"
    "晓红,"
    "雪梅,美玲,文静,欣怡,思雨,佳琪,雅婷,淑华,春燕,玉兰,紫涵";
const char* const kBrands =
    "华信:huaxin,宏达:hongda,恒通:hengtong,金鹏:jinpeng,鑫源:xinyuan,永盛:yongsheng,天宇:tianyu,"
    "佳华:jiahua,"
    "海天:haitian,东方:dongfang,新世纪:xinshiji,中兴:zhongxing,华美:huamei,金辉:jinhui,瑞丰:"
    "ruifeng,"
    "长城:changcheng,银河:yinhe,富达:fuda,顺发:shunfa,联创:lianchuang,利民:limin,广源:guangyuan,"
    "兴隆:xinglong,汇丰达:huifengda,精诚:jingcheng,博远:boyuan,远大:yuanda,三友:sanyou,德隆:delong,"
    "嘉禾:jiahe,正泰:zhengtai,新华:xinhua,明珠:mingzhu,宝丰:baofeng,金桥:jinqiao,安达:anda,鸿运:"
    "hongyun,"
    "百川:baichuan,万通:wantong,盛世:shengshi,华泰:huatai,凯达:kaida,隆基:longji,大地:dadi,恒信:"
    "hengxin,"
    "环球:huanqiu,飞跃:feiyue,卓越:zhuoyue,光明:guangming,众诚:zhongcheng,天成:tiancheng,新亚:"
    "xinya,"
    "华通:huatong,永信:yongxin,润达:runda,金源:jinyuan,昌盛:changsheng,宏图:hongtu,奥特:aote,威力:"
    "weili,"
    "捷达:jieda,科宇:keyu,中天:zhongtian,长虹:changhong,宏伟:hongwei,创新:chuangxin,亿达:yida,"
    "鼎盛:dingsheng,锦华:jinhua,泰和:taihe,华立:huali,旺达:wangda,康达:kangda,腾飞:tengfei,立信:"
    "lixin,"
    "德胜:desheng,阳光:yangguang,蓝天:lantian,金马:jinma,双星:shuangxing";
// Four of the twelve entries are 有限公司, which gives it a third of the draws.
const char* const kCompanySuffixes =
    "有限公司,有限公司,有限公司,有限公司,有限责任公司,股份有限公司,厂,总厂,经营部,商行,贸易商行,"
    "集团有限公司";
// The first entry is also the trade word used when the catalogue is empty, so the list must not be
// empty.
const char* const kNameTrades = "科技,实业,贸易,工贸,制造,电子科技,机电,工业,进出口,商贸,发展";
const char* const kDistricts =
    "东城区,西城区,南城区,北城区,城东区,城西区,城南区,城北区,高新区,开发区,新城区,经济开发区,"
    "工业园区,"
    "滨江区,江南区,江北区,市中区,新区,港区,高新技术产业开发区";
const char* const kRoadStems =
    "人民,解放,中山,建设,和平,胜利,新华,文化,工业,长江,黄河,朝阳,光明,东风,红旗,迎宾,府前,延安,"
    "青年,民主,"
    "兴业,科技,创业,振兴,环城,滨河,花园,幸福,商业,工农,友谊,团结,学院,体育,金融,世纪,新园,发展,"
    "园区,滨海";
// Appended directly to a road stem, as in 人民 + 东路. Plain 路 has three of the eleven entries.
const char* const kRoadSuffixes = "路,路,路,大道,街,东路,西路,南路,北路,中路,大街";
const char* const kBuildings =
    "国际大厦,商务中心,科技园,创业园,工业园,大厦,广场,商贸城,写字楼,产业园,金融中心,物流园";
const char* const kDepartments =
    "销售部,销售部,市场部,采购部,外贸部,技术部,总经理办公室,业务部,营销中心,客户服务部,财务部,"
    "行政部";
// Drawn independently of the department, so the two lists need not correspond.
const char* const kPositions =
    "经理,总经理,销售经理,销售经理,市场总监,采购经理,业务员,业务经理,董事长,厂长,副总经理,外贸经理,"
    "主管,"
    "技术总监,客服专员";
const char* const kEnterpriseTypes =
    "私营有限责任公司,私营有限责任公司,私营独资企业,股份有限公司,有限责任公司,外商独资企业,"
    "中外合资企业,"
    "国有企业,集体企业,个体经营";
const char* const kBusinessModels =
    "生产型,生产型,贸易型,生产加工,经销批发,服务型,招商代理,商业服务";
// The mark 、 inside an item is not a separator; only the ASCII comma ends one. The same holds for
// the markets and mottos below.
const char* const kCustomers =
    "国内各大商场、超市,各地经销商,出口欧美,出口东南亚,国内大中型企业,建筑施工单位,政府机关、学校,"
    "医院、诊所,汽车制造企业,电子厂,家电企业,房地产开发商,餐饮酒店,外贸公司,电商平台客户,个人用户";
const char* const kMarkets =
    "全国各地,华东地区,华南地区,欧美、东南亚等国家和地区,全国二十多个省市,中东、非洲,日本、韩国";
const char* const kMottos =
    "质量第一、信誉至上,诚信为本、客户至上,以质量求生存、以创新求发展,专业、诚信、共赢,"
    "精益求精、追求卓越,顾客满意是我们永恒的追求";
const char* const kBanks =
    "中国工商银行,中国农业银行,中国银行,中国建设银行,交通银行,招商银行,兴业银行,农村信用合作社";
const char* const kCertifications =
    "ISO 9001,ISO 9001:2000,ISO 14001,ISO/TS 16949,3C认证,CE认证,GMP认证,HACCP";
// The chosen text fills the employee field and also replaces {e} in the profile, so it has to read
// well inside a sentence.
const char* const kEmployeeRanges =
    "5 人以下,5 - 10 人,11 - 50 人,51 - 100 人,101 - 200 人,201 - 500 人,501 - 1000 人,1000 人以上";
// The space before a literal's closing quote belongs to the item that continues on the next line.
const char* const kTurnovers =
    "人民币 10 万元/年以下,人民币 10 万元/年 - 50 万元/年,人民币 51 万元/年 - 100 万元/年,"
    "人民币 101 万元/年 - 500 万元/年,人民币 501 万元/年 - 1000 万元/年,人民币 1001 万元/年 - 5000 "
    "万元/年,"
    "人民币 5001 万元/年 - 1 亿元/年,人民币 1 亿元/年以上";
// Serves both annual export and annual import, each with its own draw.
const char* const kTradeVolumes =
    "10 万美元以下,10 万美元 - 50 万美元,51 万美元 - 100 万美元,101 万美元 - 500 万美元,500 "
    "万美元以上";
const char* const kQualityControl = "内部,第三方,内部和第三方";
const char* const kWebHosts =
    "www.%s.com,www.%s.com,www.%s.com.cn,http://www.%s.com,http://www.%s.cn,http://"
    "%s.cn,www.%s.net";
// The weights are relative and sum to 112, so with exactly these majors a weight of 14 means
// 14/112, or 12.5%. A catalogue major not named here counts as 3.
const char* const kMajorWeights =
    "机械及行业设备:14,电子元器件:10,五金工具:8,电工电气:7,化工:7,纺织皮革:5,服装服饰:6,家居用品:5,"
    "建筑建材:7,"
    "冶金矿产:4,能源:3,汽车及配件:5,交通运输:3,食品饮料:5,农业:3,医药保健:3,印刷包装:3,办公文教:3,"
    "安全防护:2,"
    "计算机及网络:4,商务服务:3,礼品工艺品:2";

// One opening, one middle and one closing are joined without a space, so each entry must be a
// complete sentence. A sentence may leave out placeholders.
const char* const kProfileOpenings[] = {
    "{n}成立于{y}年，位于{c}，是一家专业从事{p}研发、生产和销售的{t}。",
    "{n}始建于{y}年，坐落在{c}，主要经营{p}等产品。",
    "我公司是{c}一家集研发、生产、销售于一体的企业，成立于{y}年，主营{p}。",
    "{n}创立于{y}年，是{c}较早从事{p}的专业厂家之一。",
};
// Counted here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const int kProfileOpeningCount =
    static_cast<int>(sizeof kProfileOpenings / sizeof kProfileOpenings[0]);
const char* const kProfileMiddles[] = {
    "公司现有员工{e}，拥有先进的生产设备和完善的检测手段，产品质量稳定可靠。",
    "公司规模：{e}，技术力量雄厚，已通过质量管理体系认证，产品远销{m}。",
    "经过多年发展，公司已形成完整的生产和销售网络，产品畅销{m}，深受客户好评。",
    "公司注重技术创新和人才培养，建立了严格的质量保证体系，多次被评为当地重合同守信用企业。",
};
const int kProfileMiddleCount =
    static_cast<int>(sizeof kProfileMiddles / sizeof kProfileMiddles[0]);
// {o} is replaced by a whole motto, which may itself contain 、, so the quotation marks belong to
// the sentence.
const char* const kProfileClosings[] = {
    "公司秉承“{o}”的经营理念，竭诚欢迎国内外客户来电来函洽谈合作。",
    "我们本着“{o}”的宗旨，愿与各界朋友携手合作，共创美好未来。",
    "欢迎新老客户来厂参观指导，洽谈业务。",
    "公司坚持“{o}”，期待与您的真诚合作！",
};
const int kProfileClosingCount =
    static_cast<int>(sizeof kProfileClosings / sizeof kProfileClosings[0]);

}  // namespace zorvik::demo_words
