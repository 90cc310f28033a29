// The sound card on Linux, through ALSA. The device names are ALSA's PCM
// names ("default", "plughw:1", "pulse", "pipewire", or a name defined in an
// asoundrc); the empty name is "default", which on a desktop is PulseAudio
// or PipeWire through their ALSA plugins.

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "audio/audio_device.h"

namespace {

// ALSA prints its own errors on the standard error, in English, before it
// returns them; magnetrix says what went wrong in its own words instead.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

namespace audio {

struct AudioDevice {
    snd_pcm_t* pcm = nullptr;
    AudioDirection direction = AudioDirection::Capture;
    std::size_t frame_bytes = 0;
};

namespace {

constexpr const char* ALSA_DEFAULT = "default";
// How long a read waits for frames before it returns with none, so that the
// caller can look at its keys and its clock.
constexpr int WAIT_MILLISECONDS = 100;
// A capture buffer this long rides out a slow disk or a busy machine.
constexpr unsigned CAPTURE_BUFFER_MICROSECONDS = 2000000;
// A playback buffer this long starts soon and stops soon on Ctrl+C.
constexpr unsigned PLAYBACK_BUFFER_MICROSECONDS = 500000;
constexpr unsigned PERIOD_MICROSECONDS = 50000;
// A playback that takes no frame for this many waits has lost its device.
constexpr int STALLED_WAITS = 50;

void silence_alsa_messages() {
    static const bool silenced = [] {
        snd_lib_error_set_handler(quiet_alsa);
        return true;
    }();
    (void)silenced;
}

std::string device_name(const std::string& name) {
    return name.empty() ? ALSA_DEFAULT : name;
}

AudioOpenError open_error(int error) {
    switch (-error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return AudioOpenError::Missing;
    case EBUSY:
        return AudioOpenError::Busy;
    default:
        return AudioOpenError::Other;
    }
}

// The format asked for, exactly, or FormatRefused.
AudioOpenError set_format(snd_pcm_t* pcm, AudioDirection direction, const AudioFormat& format,
                          std::string& detail) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    int error = snd_pcm_hw_params_any(pcm, params);
    const snd_pcm_format_t sample = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (error >= 0) {
        error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_format(pcm, params, sample);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_channels(pcm, params, static_cast<unsigned>(format.channels));
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_rate(pcm, params, format.rate, 0);
    }
    if (error < 0) {
        detail = snd_strerror(error);
        return AudioOpenError::FormatRefused;
    }
    unsigned buffer = direction == AudioDirection::Capture ? CAPTURE_BUFFER_MICROSECONDS
                                                           : PLAYBACK_BUFFER_MICROSECONDS;
    unsigned period = PERIOD_MICROSECONDS;
    // Near values: a device that cannot do these takes the closest it can.
    snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, params, &period, nullptr);
    error = snd_pcm_hw_params(pcm, params);
    if (error < 0) {
        detail = snd_strerror(error);
        return error == -EBUSY ? AudioOpenError::Busy : AudioOpenError::FormatRefused;
    }
    return AudioOpenError::None;
}

// After an error of a read or a write: the device set going again when it
// can be (an xrun, a suspend), or Gone.
AudioStatus recover(AudioDevice& device, int error) {
    if (error == -EPIPE || error == -ESTRPIPE) {
        if (snd_pcm_recover(device.pcm, error, 1) < 0) {
            return AudioStatus::Gone;
        }
        if (device.direction == AudioDirection::Capture && snd_pcm_start(device.pcm) < 0) {
            return AudioStatus::Gone;
        }
        return AudioStatus::Overrun;
    }
    return AudioStatus::Gone;
}

} // namespace

void AudioDeviceCloser::operator()(AudioDevice* device) const {
    if (device->pcm != nullptr) {
        snd_pcm_close(device->pcm);
    }
    delete device;
}

std::vector<AudioDeviceInfo> list_audio_devices(AudioDirection direction) {
    silence_alsa_messages();
    std::vector<AudioDeviceInfo> devices;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
        return devices;
    }
    const char* wanted = direction == AudioDirection::Capture ? "Input" : "Output";
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* io = snd_device_name_get_hint(*hint, "IOID");
        // No IOID: the device goes both ways.
        if (name != nullptr && (io == nullptr || std::string(io) == wanted)) {
            AudioDeviceInfo info;
            info.name = name;
            if (description != nullptr) {
                info.description = description;
                // The descriptions come on two lines: the card, then the use.
                for (char& c : info.description) {
                    if (c == '\n') {
                        c = ' ';
                    }
                }
            }
            devices.push_back(info);
        }
        std::free(name);
        std::free(description);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

AudioDevicePtr open_audio_device(AudioDirection direction, const std::string& name,
                                 const AudioFormat& format, AudioOpenError& error,
                                 std::string& detail) {
    silence_alsa_messages();
    error = AudioOpenError::None;
    detail.clear();
    AudioDevicePtr device(new AudioDevice);
    device->direction = direction;
    device->frame_bytes = format.frame_bytes();
    // Non-blocking, so that a read or a write waits only as long as it says.
    const int opened = snd_pcm_open(&device->pcm, device_name(name).c_str(),
                                    direction == AudioDirection::Capture ? SND_PCM_STREAM_CAPTURE
                                                                         : SND_PCM_STREAM_PLAYBACK,
                                    SND_PCM_NONBLOCK);
    if (opened < 0) {
        device->pcm = nullptr;
        error = open_error(opened);
        detail = snd_strerror(opened);
        return nullptr;
    }
    error = set_format(device->pcm, direction, format, detail);
    if (error != AudioOpenError::None) {
        return nullptr;
    }
    if (direction == AudioDirection::Capture) {
        const int started = snd_pcm_start(device->pcm);
        if (started < 0) {
            error = open_error(started);
            detail = snd_strerror(started);
            return nullptr;
        }
    }
    return device;
}

AudioStatus read_audio(AudioDevice& device, void* buffer, std::size_t frames, std::size_t& got) {
    got = 0;
    const int ready = snd_pcm_wait(device.pcm, WAIT_MILLISECONDS);
    if (ready < 0) {
        return ready == -EINTR ? AudioStatus::Ok : recover(device, ready);
    }
    const snd_pcm_sframes_t read = snd_pcm_readi(device.pcm, buffer, frames);
    if (read == -EAGAIN || read == -EINTR) {
        return AudioStatus::Ok;
    }
    if (read < 0) {
        return recover(device, static_cast<int>(read));
    }
    got = static_cast<std::size_t>(read);
    return AudioStatus::Ok;
}

AudioStatus write_audio(AudioDevice& device, const void* buffer, std::size_t frames) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    AudioStatus status = AudioStatus::Ok;
    int idle_waits = 0;
    while (frames > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(device.pcm, bytes, frames);
        if (written > 0) {
            bytes += static_cast<std::size_t>(written) * device.frame_bytes;
            frames -= static_cast<std::size_t>(written);
            idle_waits = 0;
            continue;
        }
        if (written == -EAGAIN || written == 0) {
            // The buffer is full: wait for room, but not for ever.
            if (snd_pcm_wait(device.pcm, WAIT_MILLISECONDS) == 0 && ++idle_waits >= STALLED_WAITS) {
                return AudioStatus::Gone;
            }
            continue;
        }
        if (written == -EINTR) {
            continue;
        }
        status = recover(device, static_cast<int>(written));
        if (status == AudioStatus::Gone) {
            return status;
        }
    }
    return status;
}

std::int64_t audio_delay(AudioDevice& device) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(device.pcm, &delay) < 0 || delay < 0) {
        return 0;
    }
    return delay;
}

void drain_audio(AudioDevice& device) {
    // Draining waits in blocking mode only.
    snd_pcm_nonblock(device.pcm, 0);
    snd_pcm_drain(device.pcm);
}

void stop_audio(AudioDevice& device) {
    snd_pcm_drop(device.pcm);
}

} // namespace audio
