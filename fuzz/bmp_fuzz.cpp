// Feeds arbitrary bytes to the BMP reader behind picture messages: pictures come from files the
// user picks and from gateway answers.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "engine/MonoBitmap.h"
#include "engine/ValueFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)DecodeBmpMonochrome(bytes);
    (void)Bmp2Ota(bytes);
    return 0;
}
