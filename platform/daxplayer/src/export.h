// The core's public entry points are the only symbols it exports.
#pragma once

#define DAX_EXPORT __attribute__((visibility("default")))
