// Rendering a shader into an 8-bit RGB image on all cores.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace shost {

enum class RenderObject { Plane, Sphere };

struct RenderSettings {
    int width = 512;
    int height = 512;
    int samples = 1;  // per pixel
    RenderObject object = RenderObject::Plane;
    double time = 0.0;
    unsigned threads = 0;  // 0: every core
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row by row, top row first
};

constexpr int kMaxImageSide = 16384;
constexpr int kMaxSamples = 1024;

// The sample record of one point of the object, or false when the point
// misses it (the sphere's background).  u and v run over [0, 1] across the
// image, v downwards.
bool sample_record(RenderObject object, double u, double v, double time, tx_channel_data& cd, tx_volume_data& vd);

// One InitRender, Output for every sample, one FreeRender.  progress, when
// given, is called from the calling thread with the fraction done.
bool render(Shader& shader, const RenderSettings& settings, Image& out, std::string& error,
            const std::function<void(double)>& progress = {});

// FNV-1a (64-bit) of the image's bytes: equal images give equal hashes.
uint64_t image_hash(const Image& image);

// The image as a PNG file into an open file; path names it in messages.
bool encode_png(const Image& image, std::FILE* file, const std::string& path, std::string& error);
// The image as a PNG file at path, written whole or not at all.
bool write_png(const Image& image, const std::string& path, std::string& error);

}  // namespace shost
