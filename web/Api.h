#pragma once
// The C interface of the page's WebAssembly module: one picture, converted with the very calls
// quellmoor-convert makes, so that the page's files equal the converter's byte for byte.
//
// One session per module instance (the page's worker holds one). Strings are UTF-8, owned by
// the module and valid until the next call. A function that can fail returns 0 on success and
// -1 on failure, with the message in qm_error(), as the converter prints it after the file name.
//
// Tables (qm_count, qm_name, qm_caption), the `table` argument:
//   0 dithers   1 schemes   2 palettes   3 formats   4 framings   5 gravities   6 pixel aspects
//   7 grey rules   8 colour layouts   9 flicker levels
// Names are the converter's option values ("floyd-steinberg", "skin-tone", "fill", ...), index
// 0 of each is the converter's default except for dithers (floyd-steinberg, qm_default(0)) and
// flicker levels (medium, qm_default(9)).
// Formats are the files the page offers: conversion::kFormats, each followed by its packed form
// where it has one (a converter format with or without --pack). The last scheme, "colour", is
// the converter's -s colour: the picture's own colours per cell.
// Colour layouts are what the colour conversion may do for a format (one frame for Koala, one
// screen for Drazlace, a screen per frame for the program and True Paint): qm_convert converts
// for one of them, for the preview; qm_output converts again for the format's own.

#include <cstdint>

extern "C" {

int qm_count(int table);
const char* qm_name(int table, int index);     // the converter's spelling; "" out of range
const char* qm_caption(int table, int index);  // the words a person reads
int qm_default(int table);                     // the index of the converter's default
// ".prg", ".mci", ".drl", ".tp.mci", ".d64", ".kla"; a packed form says so: ".packed.drl"
const char* qm_extension(int format);
const char* qm_format_option(int format);  // "-f drazlace --pack": what the converter needs
int qm_format_modes(int format);  // 1: holds the grey conversion, 2: the colour one, 3: both
// The width of a pixel over its height for pixel aspect `aspect` (table 6), as the framing
// takes it: PAL's 0.936, NTSC's 0.75, 1 for square; 0 out of range.
double qm_aspect_ratio(int aspect);

// A buffer for the caller to fill (qm_set_rgba, qm_set_bmp); freed with qm_free.
std::uint8_t* qm_alloc(int bytes);
void qm_free(std::uint8_t* buffer);

// The picture, as a browser decoded it: width x height pixels of red, green, blue, alpha
// (not premultiplied), already upright. Laid over white as the converter's readers lay
// transparency, then kept as the converter's reader keeps it: the top-left 320 x 200 at full
// size, and the whole reduced in linear light for framing.
int qm_set_rgba(const std::uint8_t* rgba, int width, int height);
// The picture as a BMP file's bytes, read by our own BMP reader, with its messages.
int qm_set_bmp(const std::uint8_t* bytes, int size);

// A C64 picture file instead (conversion::IsC64Input tells one, by the rule of every shell:
// its bytes first, `name`'s extension for a tie): read as it is (conversion::ReadC64Input), with
// the reader's one-line message when it is damaged. Its views are what a PAL screen shows of it,
// and qm_output writes its own frames and colours where the format can hold them, else converts it
// again from the screen with the settings as the converter does (the grey scheme, index 0, counts
// as no -s given).
int qm_is_c64(const std::uint8_t* bytes, int size, const char* name);  // 1 or 0
int qm_set_c64(const std::uint8_t* bytes, int size, const char* name);
// The same, for a disk image the picture program named `program` (compared without regard to
// letter case; null or "" for its first picture program), as the converter reads DISK:NAME.
int qm_set_c64_program(const std::uint8_t* bytes, int size, const char* name, const char* program);
// What the C64 picture is ("Koala picture, 160 x 200, background black"), "" for another.
const char* qm_description();
// For a disk image: its picture programs (c64::DiskPictureNames) and the name of the one read;
// none and "" for another picture.
int qm_disk_pictures();
const char* qm_disk_picture(int index);
const char* qm_program_name();

// Converts the picture with the converter's options: indexes into the tables above for dither,
// scheme, framing, gravity, aspect and grey; pad as 0xRRGGBB; brightness and contrast -100..100,
// gamma 0.2..5, autoLevels 0 or 1. With the colour scheme also the palette the colours aim at
// (--palette), the layout to convert for and the flicker level (--flicker; the grey conversion
// ignores all three). Values out of range are refused.
int qm_convert(int dither, int scheme, int framing, int gravity, int pad, int aspect, int grey,
               int brightness, int contrast, double gamma, int autoLevels, int palette, int layout,
               int flicker);

// The file of format `format` for the last conversion; `stem` names the picture on a disk.
// qm_output_size() is its length. Fails for a format that cannot hold the conversion.
const std::uint8_t* qm_output(int format, const char* stem);
int qm_output_size();

// 320 x 200 pixels as red, green, blue, alpha (255) bytes for a canvas:
//   0  the framed picture the conversion starts from (colour: with its tone)
//   1  the grey simulation of the two frames (the converter's --preview); none for colour
//   2  what a PAL screen shows in the scheme's colours (--colour-preview) in palette `palette`;
//      for colour, the colour picture in `palette`
//   3  what frame A shows in `palette`, 4 frame B (conversion::RenderFrames: a picture of one
//      frame shows frame A in both)
//   5  the flicker map of the frames in `palette` over view 2 (conversion::RenderFlickerMap)
const std::uint8_t* qm_view(int kind, int palette);
// The mean seen flicker of the frames in `palette` (imaging::SeenFlicker: 0 for frames alike, 1
// for black against white everywhere); -1 with nothing converted.
double qm_seen_flicker(int palette);

const char* qm_error();
}
