#pragma once
// The demo generator's regions (UTF-8 source tables): every province with its weight in
// the economy, its listed cities with telephone area codes and postcodes, some towns the
// CityTable does not list, and the districts of the municipalities. Read by demo_tables.
namespace zorvik {

extern const char* const kDemoRegionLines[];
extern const int kDemoRegionLineCount;
extern const char* const kDemoMunicipalDistricts[];
extern const int kDemoMunicipalDistrictCount;

}  // namespace zorvik
