/* Marks a support-library function as one the module exports under its plain name; the
 * rest of the module is built hidden. */
#ifndef OHOS_UTILS_DAX_EXPORT_H
#define OHOS_UTILS_DAX_EXPORT_H

#define DAX_SUPPORT_EXPORT __attribute__((visibility("default")))

#endif
