#pragma once
// A page engine header that reaches up into the customer layer: the layer test must fail here.
#include "crm/user_data.h"
#include "platform/paths.h"
