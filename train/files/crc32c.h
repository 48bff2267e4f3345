// CRC-32C (Castagnoli), the checksum of every part of a checkpoint file.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32C of size bytes from data: the reflected polynomial 0x82F63B78,
// initial value and final exclusive or 0xFFFFFFFF ("123456789" gives
// 0xE3069283). To go on over more bytes, pass the result of the bytes
// before as crc.
std::uint32_t crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);
