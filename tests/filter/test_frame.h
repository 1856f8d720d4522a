// Pictures of any format and size for the correction object's tests: each
// plane its own buffer, rows `stride` bytes apart, the bytes past a row's
// samples (the stride's padding) filled like the rest, so that a write past a
// row shows as a difference and a read past the last row as a sanitizer's
// finding.
#pragma once

#include <cstdint>
#include <string>

#include "quadrel_correction.h"
#include "reference_filter.h"

// The bytes of one row of plane `plane`, and the plane's rows.
int32_t RowBytes(PictureFormat format, int32_t plane, int32_t width);
int32_t PlaneRows(PictureFormat format, int32_t plane, int32_t height);
int32_t PlaneCount(PictureFormat format);

reference::Frame MakeFrame(PictureFormat format, int32_t width, int32_t height, uint32_t seed, int32_t padding = 0);
PicturePlanes PlanesOf(reference::Frame& frame);
PictureLayout LayoutOf(const reference::Frame& frame, bool fields);

// "plane P, row R, byte B: got X, expected Y", or an empty text when the two
// frames hold the same bytes.
std::string FirstDifference(const reference::Frame& got, const reference::Frame& expected);

// The same picture as a YUY2 one in another format: packed lines with their
// bytes reordered; a 4:2:0 picture with the YUY2 luma and, for chroma line c,
// the chroma of YUY2 line `ChromaSourceLine(c, fields)`.
reference::Frame FromYuy2(const reference::Frame& yuy2, PictureFormat format, bool fields);
int32_t ChromaSourceLine(int32_t c, bool fields);

const char* SettingsName(const FilterSettings& settings);
