#pragma once
// The built-in regions: ProvinceTable (35 slots of 12 bytes) and CityTable (35 blocks of
// 22 slots of 32 bytes, block p belonging to province slot p). Slot 0 of the provinces is
// "所有省份", slot 0 of every city block "所有城市"; a province's block ends with its own
// other-cities entry (province name + "其它城市"). All names are GBK. The tables are
// built on first use and never change; any thread may call these functions.
#include <string>

namespace zorvik {

inline constexpr int kProvinceSlotCount = 35;
inline constexpr int kProvinceSlotWidth = 12;
inline constexpr int kCitySlotCount = 22;
inline constexpr int kCitySlotWidth = 32;

// 35.
int provinceCount();
// The GBK text of province slot `p` (0..34); empty outside that range.
std::string provinceName(int p);
// 22.
int citySlotCount();
// The GBK text of city slot `slot` (0..21) of province `p`'s block; empty past the
// block's last city or outside the ranges.
std::string cityName(int p, int slot);

}  // namespace zorvik
