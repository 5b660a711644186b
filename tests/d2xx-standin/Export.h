#pragma once
// How the stand-in library makes its functions visible to the program that loads it.
#include "link/d2xx/D2xxApi.h"

#if defined(_WIN32)
#define NQV_STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define NQV_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
