#pragma once
// The demo generator's words (UTF-8 source tables, items separated by ","): names,
// streets, company name parts, business terms and profile sentences. Read by demo_tables.
namespace zorvik::demo_words {

extern const char* const kSurnames;
extern const char* const kMaleGiven;
extern const char* const kFemaleGiven;
extern const char* const kBrands;  // "汉字:pinyin"
extern const char* const kCompanySuffixes;
extern const char* const kNameTrades;  // generic trade words in company names
extern const char* const kDistricts;   // districts found in many cities
extern const char* const kRoadStems;
extern const char* const kRoadSuffixes;
extern const char* const kBuildings;
extern const char* const kDepartments;
extern const char* const kPositions;
extern const char* const kEnterpriseTypes;
extern const char* const kBusinessModels;
extern const char* const kCustomers;
extern const char* const kMarkets;
extern const char* const kMottos;
extern const char* const kBanks;
extern const char* const kCertifications;
extern const char* const kEmployeeRanges;
extern const char* const kTurnovers;
extern const char* const kTradeVolumes;
extern const char* const kQualityControl;
extern const char* const kWebHosts;      // "www.%s.com" style patterns, %s = pinyin
extern const char* const kMajorWeights;  // "major name:weight" for the built-in catalogue
// Profile sentences; {n} company name, {c} city, {y} founding year, {p} products,
// {e} employees, {m} market, {o} motto, {t} enterprise type.
extern const char* const kProfileOpenings[];
extern const int kProfileOpeningCount;
extern const char* const kProfileMiddles[];
extern const int kProfileMiddleCount;
extern const char* const kProfileClosings[];
extern const int kProfileClosingCount;

}  // namespace zorvik::demo_words
