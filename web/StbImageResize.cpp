// stb_image_resize's implementation for the module. Natively imaging/ links Debian's libstb,
// built from this same header; emscripten needs it compiled for WebAssembly.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
