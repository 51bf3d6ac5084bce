// Precompiled header: the two heavy third-party headers most files pull in.
#pragma once
#include <httplib.h>
#include <nlohmann/json.hpp>
