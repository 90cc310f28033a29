#pragma once

// The sound card, as magnetrix's --record and --play use it: one input or
// one output, opened by name, in a fixed format, read or written a chunk at
// a time. One file per system: audio_alsa.cpp (Linux: ALSA, which also
// reaches PulseAudio and PipeWire through their ALSA plugins) and
// audio_winmm.cpp (Windows: the system's wave API, waveIn and waveOut).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

enum class AudioDirection { Capture, Playback };

// Samples are interleaved frames: signed 16-bit little-endian, or unsigned
// 8-bit (the tape signal as bobinalix writes it).
struct AudioFormat {
    std::uint32_t rate = 44100;
    int channels = 1;
    int bits = 16; // 16 or 8
    std::size_t frame_bytes() const { return static_cast<std::size_t>(channels * bits / 8); }
};

// The empty name: the system's default device.
inline constexpr const char* DEFAULT_AUDIO_DEVICE = "";

struct AudioDeviceInfo {
    std::string name;        // what --device takes
    std::string description; // the system's words for it, may be empty
};

// The devices the system knows of for `direction`, in its order.
std::vector<AudioDeviceInfo> list_audio_devices(AudioDirection direction);

// Why a device could not be opened.
enum class AudioOpenError {
    None,
    Missing,       // no device of that name
    Busy,          // another program holds it
    FormatRefused, // it does not take the format asked for
    Other,         // anything else; `detail` says what the system said
};

struct AudioDevice; // one open device, the system's half

struct AudioDeviceCloser {
    void operator()(AudioDevice* device) const;
};
using AudioDevicePtr = std::unique_ptr<AudioDevice, AudioDeviceCloser>;

// Opens `name` (DEFAULT_AUDIO_DEVICE for the default) for `direction` in
// exactly `format`; the system converts for a device that needs it where
// it can (ALSA's plug layer, Windows' wave mapper). Null on failure, with
// `error` and the system's words in `detail`. A capture starts at once; a
// playback at its first write.
AudioDevicePtr open_audio_device(AudioDirection direction, const std::string& name,
                                 const AudioFormat& format, AudioOpenError& error,
                                 std::string& detail);

enum class AudioStatus {
    Ok,
    Overrun, // samples were lost (the program did not keep up); goes on
    Gone,    // the device stopped working (unplugged, taken away): nothing more comes
};

// Reads up to `frames` frames into `buffer`, waiting at most about a tenth
// of a second for them; `got` tells how many came (0 when none came yet).
// After Overrun the frames read go on from where the device stands now.
AudioStatus read_audio(AudioDevice& device, void* buffer, std::size_t frames, std::size_t& got);

// Writes `frames` frames, waiting while the device's buffer is full.
AudioStatus write_audio(AudioDevice& device, const void* buffer, std::size_t frames);

// Frames written and not yet heard: how far the sound lags behind the
// writes. 0 when it cannot be told.
std::int64_t audio_delay(AudioDevice& device);

// Waits until everything written has been heard (playback).
void drain_audio(AudioDevice& device);

// Stops at once, dropping what is not yet heard (playback) or read (capture).
void stop_audio(AudioDevice& device);

} // namespace audio
