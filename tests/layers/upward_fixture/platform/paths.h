#pragma once
// The lowest layer may include only itself.
#include "platform/gbk.h"
