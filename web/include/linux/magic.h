#pragma once
// The page's C library has no Linux headers: the file system type of an anonymous pipe, which
// no file in the page is.
#define PIPEFS_MAGIC 0x50495045
