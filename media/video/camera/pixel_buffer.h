// Pixel buffers and their glue to video surfaces. A pixel buffer is one picture in memory that
// somebody else owns, above all a capture device's dequeued buffer: its format, size and planes,
// a reference count and a lock count. When the last reference goes, the owner's release function
// takes the memory back (a capture device re-queues its buffer).
//
// 1. The owner fills a pixel_buffer (pixel_buffer_init) with one reference of its own.
// 2. WrapPixelBufferToSurface(buffer) gives a surface over the buffer's memory without a copy;
//    the surface holds a reference and the base-address lock until its memory is released.
//    CopyPixelBufferToSurface copies a bi-planar 4:2:0 buffer into a planar surface;
//    CopySurfaceToPixelBuffer copies the other way.
// 3. The owner drops its reference with pixel_buffer_release.
// Any thread; the counts are atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct videosurface;

// Bi-planar 4:2:0 (a luma plane and an interleaved CbCr plane) and packed 4:2:2 (Y0 Cb Y1 Cr).
static const uint32_t PIXEL_BUFFER_FORMAT_420F = 0x34323066; // '420f'
static const uint32_t PIXEL_BUFFER_FORMAT_YUVS = 0x79757673; // 'yuvs'
static const uint32_t PIXEL_BUFFER_FORMAT_BGRA = 0x42475241; // 'BGRA'

struct pixel_buffer
{
    uint32_t format;
    int width;
    int height;
    int plane_count;
    uint8_t* base;
    size_t size;
    uint8_t* planes[2];
    int bytes_per_row[2];
    std::atomic<int> references;
    std::atomic<int> locks;
    void* owner;
    // Runs once, when the last reference is released.
    void (*release)(void* owner, pixel_buffer* buffer);
};

// The planes of a buffer of the format laid out as a driver does: 4:2:0 luma rows of
// bytes_per_row, then the CbCr rows of the same stride; 4:2:2 in one plane. One reference.
void pixel_buffer_init(pixel_buffer* b, uint32_t format, int width, int height, uint8_t* base,
                       size_t size, int bytes_per_row, void* owner,
                       void (*release)(void*, pixel_buffer*));
// The bytes a whole picture of the format needs at that stride.
size_t pixel_buffer_frame_size(uint32_t format, int height, int bytes_per_row);
void pixel_buffer_retain(pixel_buffer* b);
void pixel_buffer_release(pixel_buffer* b);
void pixel_buffer_lock_base_address(pixel_buffer* b);
void pixel_buffer_unlock_base_address(pixel_buffer* b);

// A YUV_NV12 ('420f') or YUV422 ('yuvs') surface over the buffer's memory, or null for another
// format.
videosurface* WrapPixelBufferToSurface(pixel_buffer* buffer);
// A new planar 4:2:0 surface with a copy of a '420f' buffer.
videosurface* CopyPixelBufferToSurface(pixel_buffer* buffer);
// Copies a planar 4:2:0 surface into a '420f' buffer (the smaller size of the two).
void CopySurfaceToPixelBuffer(videosurface* surface, pixel_buffer* buffer);
// Prints the buffer's layout to standard output.
void DumpPixelBuffer(pixel_buffer* buffer);
