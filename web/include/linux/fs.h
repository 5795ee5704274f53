#pragma once
// The page's C library has no Linux headers: the one request the sector source asks of a block
// device, which no file in the page is.
#include <sys/ioctl.h>
#define BLKGETSIZE64 _IOR(0x12, 114, size_t)
