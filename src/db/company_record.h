#pragma once
// The fixed 6176-byte company record and the 12-byte locator, byte for byte as they lie
// in the data files, the locator file, the index blocks and the user's categories.
// Text fields are GBK, NUL-terminated within their width. Integers are little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zorvik {

inline constexpr int kRecordSize = 6176;
inline constexpr int kPageSize = 30;

#pragma pack(push, 1)
struct RecordLocator {
    std::uint32_t recordNo;    // the record's number
    std::uint32_t fileOffset;  // byte offset of the record inside its data file
    std::int16_t fileNo;       // index of the data file in the description's name table
    std::int16_t liveFlag;     // 1 live; 0 dropped
};

struct CompanyRecord {
    std::int32_t recordFlag;   // written as 1 by the builder
    std::uint32_t fileOffset;  // this record's offset inside its own data file
    std::uint32_t recordNo;    // the company number; 0 marks an empty page slot
    unsigned char reserved12[164];
    char companyName[96];
    char contactName[12];
    char sex[8];
    char department[32];
    char position[32];
    char phone1[24];
    char phone2[24];
    char phone3[24];
    char mobile1[12];
    char mobile2[12];
    char mobile3[12];
    char fax1[24];
    char fax2[24];
    char fax3[24];
    char address[128];
    char postcode[8];
    char website1[64];
    char website2[64];
    char website3[64];
    unsigned char reserved864[320];
    char mainProducts[256];
    char mainIndustry[128];
    char enterpriseType[64];
    char businessModel[32];
    char registeredCapital[36];
    char registrationPlace[32];
    char foundingDate[36];
    char legalRepresentative[12];
    char mainCustomers[128];
    char mainBusinessLocation[128];
    char brands[64];
    std::int32_t oemFlag;
    char qualityControl[16];
    char registrationInfo[36];
    std::int32_t certificates;
    unsigned char reserved2160[4];
    std::int32_t creditReferees;
    char employeeCount[36];
    char annualTurnover[68];
    char bankAccount[32];
    char bank[64];
    char managementCertification[64];
    char annualExport[68];
    char annualImport[68];
    char monthlyOutput[32];
    char factoryArea[32];
    char rdStaff[36];
    char profile[2048];
    unsigned char reserved4716[300];
    // Registration block, enterprise form. The personal form overlays its start.
    char regCompanyName[96];
    char regNumber[32];
    char regAddress[128];
    char regLegalRepresentative[12];
    char regCapital[32];
    char regEnterpriseType[64];
    char regFoundingDate[32];
    char regBusinessTerm[64];
    char regBusinessScope[300];
    char regAuthority[64];
    char regAnnualInspection[336];
};
#pragma pack(pop)

static_assert(sizeof(RecordLocator) == 12);
static_assert(offsetof(RecordLocator, fileOffset) == 4);
static_assert(offsetof(RecordLocator, fileNo) == 8);
static_assert(offsetof(RecordLocator, liveFlag) == 10);

static_assert(sizeof(CompanyRecord) == kRecordSize);
static_assert(offsetof(CompanyRecord, recordNo) == 8);
static_assert(offsetof(CompanyRecord, companyName) == 176);
static_assert(offsetof(CompanyRecord, contactName) == 272);
static_assert(offsetof(CompanyRecord, sex) == 284);
static_assert(offsetof(CompanyRecord, department) == 292);
static_assert(offsetof(CompanyRecord, position) == 324);
static_assert(offsetof(CompanyRecord, phone1) == 356);
static_assert(offsetof(CompanyRecord, phone2) == 380);
static_assert(offsetof(CompanyRecord, phone3) == 404);
static_assert(offsetof(CompanyRecord, mobile1) == 428);
static_assert(offsetof(CompanyRecord, mobile2) == 440);
static_assert(offsetof(CompanyRecord, mobile3) == 452);
static_assert(offsetof(CompanyRecord, fax1) == 464);
static_assert(offsetof(CompanyRecord, fax2) == 488);
static_assert(offsetof(CompanyRecord, fax3) == 512);
static_assert(offsetof(CompanyRecord, address) == 536);
static_assert(offsetof(CompanyRecord, postcode) == 664);
static_assert(offsetof(CompanyRecord, website1) == 672);
static_assert(offsetof(CompanyRecord, website2) == 736);
static_assert(offsetof(CompanyRecord, website3) == 800);
static_assert(offsetof(CompanyRecord, reserved864) == 864);
static_assert(offsetof(CompanyRecord, mainProducts) == 1184);
static_assert(offsetof(CompanyRecord, mainIndustry) == 1440);
static_assert(offsetof(CompanyRecord, enterpriseType) == 1568);
static_assert(offsetof(CompanyRecord, businessModel) == 1632);
static_assert(offsetof(CompanyRecord, registeredCapital) == 1664);
static_assert(offsetof(CompanyRecord, registrationPlace) == 1700);
static_assert(offsetof(CompanyRecord, foundingDate) == 1732);
static_assert(offsetof(CompanyRecord, legalRepresentative) == 1768);
static_assert(offsetof(CompanyRecord, mainCustomers) == 1780);
static_assert(offsetof(CompanyRecord, mainBusinessLocation) == 1908);
static_assert(offsetof(CompanyRecord, brands) == 2036);
static_assert(offsetof(CompanyRecord, oemFlag) == 2100);
static_assert(offsetof(CompanyRecord, qualityControl) == 2104);
static_assert(offsetof(CompanyRecord, registrationInfo) == 2120);
static_assert(offsetof(CompanyRecord, certificates) == 2156);
static_assert(offsetof(CompanyRecord, reserved2160) == 2160);
static_assert(offsetof(CompanyRecord, creditReferees) == 2164);
static_assert(offsetof(CompanyRecord, employeeCount) == 2168);
static_assert(offsetof(CompanyRecord, annualTurnover) == 2204);
static_assert(offsetof(CompanyRecord, bankAccount) == 2272);
static_assert(offsetof(CompanyRecord, bank) == 2304);
static_assert(offsetof(CompanyRecord, managementCertification) == 2368);
static_assert(offsetof(CompanyRecord, annualExport) == 2432);
static_assert(offsetof(CompanyRecord, annualImport) == 2500);
static_assert(offsetof(CompanyRecord, monthlyOutput) == 2568);
static_assert(offsetof(CompanyRecord, factoryArea) == 2600);
static_assert(offsetof(CompanyRecord, rdStaff) == 2632);
static_assert(offsetof(CompanyRecord, profile) == 2668);
static_assert(offsetof(CompanyRecord, reserved4716) == 4716);
static_assert(offsetof(CompanyRecord, regCompanyName) == 5016);
static_assert(offsetof(CompanyRecord, regNumber) == 5112);
static_assert(offsetof(CompanyRecord, regAddress) == 5144);
static_assert(offsetof(CompanyRecord, regLegalRepresentative) == 5272);
static_assert(offsetof(CompanyRecord, regCapital) == 5284);
static_assert(offsetof(CompanyRecord, regEnterpriseType) == 5316);
static_assert(offsetof(CompanyRecord, regFoundingDate) == 5380);
static_assert(offsetof(CompanyRecord, regBusinessTerm) == 5412);
static_assert(offsetof(CompanyRecord, regBusinessScope) == 5476);
static_assert(offsetof(CompanyRecord, regAuthority) == 5776);
static_assert(offsetof(CompanyRecord, regAnnualInspection) == 5840);

// Personal form of the registration block (overlays regCompanyName).
inline constexpr int kIdNameOffset = 5016, kIdNameWidth = 12;
inline constexpr int kIdSexOffset = 5028, kIdSexWidth = 8;
inline constexpr int kIdNumberOffset = 5036, kIdNumberWidth = 76;

// The text of a fixed-width field: its bytes up to the first NUL, never past `width`.
inline std::string fieldText(const char* field, std::size_t width) {
    const void* nul = std::memchr(field, 0, width);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}
template <std::size_t N>
inline std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}
// Personal-form fields by offset.
inline std::string recordTextAt(const CompanyRecord& r, int offset, int width) {
    return fieldText(reinterpret_cast<const char*>(&r) + offset, static_cast<std::size_t>(width));
}

// Copies `text` into a fixed field, cut to width - 1 bytes, NUL-padded.
inline void setField(char* field, std::size_t width, std::string_view text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width - 1);
}
template <std::size_t N>
inline void setField(char (&field)[N], std::string_view text) {
    setField(field, N, text);
}

// The enterprise form applies when regNumber or regLegalRepresentative begins with a
// non-zero byte; otherwise the personal form.
inline bool hasEnterpriseRegistration(const CompanyRecord& r) {
    return r.regNumber[0] != 0 || r.regLegalRepresentative[0] != 0;
}

// A record read through a locator belongs to it when its flag is not greater than the
// locator's liveFlag (signed) and its offset and number match.
inline bool recordMatchesLocator(const CompanyRecord& r, const RecordLocator& loc) {
    return r.recordFlag <= loc.liveFlag && r.fileOffset == loc.fileOffset &&
           r.recordNo == loc.recordNo;
}

}  // namespace zorvik
