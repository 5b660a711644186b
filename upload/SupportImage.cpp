#include "upload/SupportImage.h"

#include <cstddef>

// Defined in the source generated from the support image file at build time.
extern const std::uint8_t kSupportImageData[];
extern const std::size_t kSupportImageDataSize;

namespace nqv {

std::span<const std::uint8_t> builtInSupportImage() { return {kSupportImageData, kSupportImageDataSize}; }

} // namespace nqv
