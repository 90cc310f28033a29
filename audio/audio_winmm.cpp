// The sound card on Windows, through the system's wave API (winmm: waveIn
// and waveOut), which every Windows has: no DLL to ship beside the program.
// The device names are those the system gives its wave devices; the empty
// name is the wave mapper, the device chosen in the sound settings.

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_device.h"
#include "common/utf8.h"

namespace audio {

using common::wide_to_utf8;

namespace {

// The device's buffers: this many, of this length each. Capture holds two
// seconds, to ride out a slow disk; playback half a second, to stop soon.
constexpr int BUFFER_MILLISECONDS = 50;
constexpr std::size_t CAPTURE_BUFFERS = 40;
constexpr std::size_t PLAYBACK_BUFFERS = 10;
// Bounds a single wait. The waiting code looks at the buffer flags and the clock again after it,
// so a signal that never comes cannot hold it up for longer than this.
constexpr DWORD WAIT_MILLISECONDS = 100;
// A device whose buffers stay unfinished this long has stopped working.
constexpr DWORD STALLED_MILLISECONDS = 5000;

} // namespace

// A ring of buffers shared with the driver: headers[i] points into memory[i], and next goes round
// them in order. The driver keeps the addresses of queued headers, so neither vector may be
// resized or reassigned between make_buffers and the closing. Only the handle that fits direction
// is opened; the other stays null, and the closing and stopping code goes by that.
struct AudioDevice {
    AudioDirection direction = AudioDirection::Capture;
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    // The driver signals it when a buffer finishes, but also when the device opens, so a wake-up
    // proves nothing by itself: the waits check the header flags again.
    HANDLE event = nullptr;
    std::size_t frame_bytes = 0;
    std::vector<std::vector<std::uint8_t>> memory;
    std::vector<WAVEHDR> headers;
    std::size_t next = 0;     // the buffer read or filled next
    std::size_t offset = 0;   // bytes of it already read or filled
    std::int64_t written = 0; // frames handed to the output
    // Used by capture only, in GetTickCount time: set when the recording starts and each time
    // read_audio finds a finished buffer.
    DWORD last_progress = 0;  // when a buffer last finished
};

namespace {

bool done(const WAVEHDR& header) {
    return (header.dwFlags & WHDR_DONE) != 0;
}

// Sorts failures of the whole opening, so for capture also those of preparing, queuing and
// starting in start_capture.
AudioOpenError open_error(MMRESULT result) {
    switch (result) {
    case MMSYSERR_BADDEVICEID:
    case MMSYSERR_NODRIVER:
        return AudioOpenError::Missing;
    case MMSYSERR_ALLOCATED:
        return AudioOpenError::Busy;
    case WAVERR_BADFORMAT:
        return AudioOpenError::FormatRefused;
    default:
        return AudioOpenError::Other;
    }
}

std::string error_text(AudioDirection direction, MMRESULT result) {
    // Zeroed, so that a failed lookup gives an empty text and not stray characters.
    wchar_t text[MAXERRORLENGTH] = {};
    if (direction == AudioDirection::Capture) {
        waveInGetErrorTextW(result, text, MAXERRORLENGTH);
    } else {
        waveOutGetErrorTextW(result, text, MAXERRORLENGTH);
    }
    return wide_to_utf8(text);
}

// The position in the list is the device id, which device_id relies on.
std::vector<std::string> device_names(AudioDirection direction) {
    std::vector<std::string> names;
    if (direction == AudioDirection::Capture) {
        for (UINT id = 0, count = waveInGetNumDevs(); id < count; ++id) {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                names.push_back(wide_to_utf8(caps.szPname));
            } else {
                // An empty name holds the place of a device that will not describe itself;
                // skipping it would shift the ids of those after it.
                names.emplace_back();
            }
        }
    } else {
        for (UINT id = 0, count = waveOutGetNumDevs(); id < count; ++id) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                names.push_back(wide_to_utf8(caps.szPname));
            } else {
                names.emplace_back();
            }
        }
    }
    return names;
}

// The device id of `name`: the wave mapper for the empty name.
bool device_id(AudioDirection direction, const std::string& name, UINT& id) {
    // Settled before the search, so an empty name can never match one of the empty placeholders of
    // device_names.
    if (name.empty()) {
        id = WAVE_MAPPER;
        return true;
    }
    const std::vector<std::string> names = device_names(direction);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An exact match, and the first one wins: of two devices with the same name, the one with
        // the lower id is opened.
        if (names[i] == name) {
            id = static_cast<UINT>(i);
            return true;
        }
    }
    return false;
}

WAVEFORMATEX wave_format(const AudioFormat& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = format.rate;
    wave.wBitsPerSample = static_cast<WORD>(format.bits);
    // Bytes of one frame over all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz
    // the next line's byte rate is then 176400.
    wave.nBlockAlign = static_cast<WORD>(format.frame_bytes());
    wave.nAvgBytesPerSec = format.rate * wave.nBlockAlign;
    return wave;
}

void make_buffers(AudioDevice& device, const AudioFormat& format, std::size_t count) {
    // The frame size is multiplied in last, so a buffer holds whole frames whatever the rate:
    // 44100 * 50 / 1000 = 2205 frames, 4410 bytes in 16-bit mono; at 22050 Hz, 1102.5 is cut to
    // 1102 frames.
    const std::size_t bytes = format.rate * BUFFER_MILLISECONDS / 1000 * format.frame_bytes();
    device.memory.assign(count, std::vector<std::uint8_t>(bytes));
    device.headers.assign(count, WAVEHDR{});
    for (std::size_t i = 0; i < count; ++i) {
        device.headers[i].lpData = reinterpret_cast<LPSTR>(device.memory[i].data());
        device.headers[i].dwBufferLength = static_cast<DWORD>(bytes);
    }
}

// Capture: every buffer handed to the device, the recording started.
MMRESULT start_capture(AudioDevice& device) {
    for (WAVEHDR& header : device.headers) {
        MMRESULT result = waveInPrepareHeader(device.in, &header, sizeof header);
        if (result == MMSYSERR_NOERROR) {
            result = waveInAddBuffer(device.in, &header, sizeof header);
        }
        if (result != MMSYSERR_NOERROR) {
            // Headers already queued are left as they are: open_audio_device then drops the
            // device, and its closer takes them back.
            return result;
        }
    }
    device.last_progress = GetTickCount();
    return waveInStart(device.in);
}

// Playback: a buffer is free once the device is done with it, or before it
// was ever used.
bool free_buffer(const WAVEHDR& header) {
    return (header.dwFlags & WHDR_PREPARED) == 0 || done(header);
}

// Hands the buffer being filled to the output.
AudioStatus send_buffer(AudioDevice& device) {
    // The caller must own this buffer: write_audio waits for it to be free before putting the
    // first byte in.
    WAVEHDR& header = device.headers[device.next];
    if (header.dwFlags & WHDR_PREPARED) {
        waveOutUnprepareHeader(device.out, &header, sizeof header);
    }
    // Only the filled part is played. A short last buffer from drain_audio would otherwise end
    // with sound left over from the previous lap of the ring.
    header.dwBufferLength = static_cast<DWORD>(device.offset);
    header.dwFlags = 0;
    if (waveOutPrepareHeader(device.out, &header, sizeof header) != MMSYSERR_NOERROR ||
        waveOutWrite(device.out, &header, sizeof header) != MMSYSERR_NOERROR) {
        return AudioStatus::Gone;
    }
    device.next = (device.next + 1) % device.headers.size();
    device.offset = 0;
    return AudioStatus::Ok;
}

// Waits until the next buffer is free; Gone when the device stopped.
AudioStatus wait_for_free_buffer(AudioDevice& device) {
    DWORD since = GetTickCount();
    while (!free_buffer(device.headers[device.next])) {
        WaitForSingleObject(device.event, WAIT_MILLISECONDS);
        // Unsigned subtraction, so the elapsed time stays right when the tick count wraps round to
        // zero.
        if (GetTickCount() - since > STALLED_MILLISECONDS) {
            return AudioStatus::Gone;
        }
    }
    return AudioStatus::Ok;
}

} // namespace

void AudioDeviceCloser::operator()(AudioDevice* device) const {
    if (device->in != nullptr) {
        // The reset makes the driver give back every queued buffer. It has to come first: a header
        // still in the queue cannot be unprepared, and a device with queued buffers cannot be
        // closed.
        waveInReset(device->in);
        for (WAVEHDR& header : device->headers) {
            if (header.dwFlags & WHDR_PREPARED) {
                waveInUnprepareHeader(device->in, &header, sizeof header);
            }
        }
        waveInClose(device->in);
    }
    if (device->out != nullptr) {
        waveOutReset(device->out);
        for (WAVEHDR& header : device->headers) {
            if (header.dwFlags & WHDR_PREPARED) {
                waveOutUnprepareHeader(device->out, &header, sizeof header);
            }
        }
        waveOutClose(device->out);
    }
    // Closed after the device, which signals it until then.
    if (device->event != nullptr) {
        CloseHandle(device->event);
    }
    delete device;
}

std::vector<AudioDeviceInfo> list_audio_devices(AudioDirection direction) {
    std::vector<AudioDeviceInfo> devices;
    for (const std::string& name : device_names(direction)) {
        // Leaves out the placeholders of devices that gave no name.
        if (!name.empty()) {
            devices.push_back({name, {}});
        }
    }
    return devices;
}

AudioDevicePtr open_audio_device(AudioDirection direction, const std::string& name,
                                 const AudioFormat& format, AudioOpenError& error,
                                 std::string& detail) {
    error = AudioOpenError::None;
    detail.clear();
    UINT id = 0;
    if (!device_id(direction, name, id)) {
        error = AudioOpenError::Missing;
        return nullptr;
    }
    // From here on each early return closes whatever is already open, through AudioDeviceCloser.
    AudioDevicePtr device(new AudioDevice);
    device->direction = direction;
    device->frame_bytes = format.frame_bytes();
    // Auto-reset and unsignalled at first: each successful wait consumes the signal.
    device->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (device->event == nullptr) {
        error = AudioOpenError::Other;
        return nullptr;
    }
    const WAVEFORMATEX wave = wave_format(format);
    const auto callback = reinterpret_cast<DWORD_PTR>(device->event);
    MMRESULT result = MMSYSERR_NOERROR;
    if (direction == AudioDirection::Capture) {
        result = waveInOpen(&device->in, id, &wave, callback, 0, CALLBACK_EVENT);
        if (result != MMSYSERR_NOERROR) {
            // Kept null so that the closer does not reset or close a device that never opened.
            device->in = nullptr;
        } else {
            make_buffers(*device, format, CAPTURE_BUFFERS);
            result = start_capture(*device);
        }
    } else {
        result = waveOutOpen(&device->out, id, &wave, callback, 0, CALLBACK_EVENT);
        if (result != MMSYSERR_NOERROR) {
            device->out = nullptr;
        } else {
            // Nothing is queued yet: the sound starts when write_audio has filled a first buffer,
            // or when drain_audio sends a partial one.
            make_buffers(*device, format, PLAYBACK_BUFFERS);
        }
    }
    if (result != MMSYSERR_NOERROR) {
        error = open_error(result);
        detail = error_text(direction, result);
        return nullptr;
    }
    return device;
}

// Serves one buffer per call at most, so got can be less than frames even when more buffers are
// ready. With 2205 frames in a buffer and 1000 asked for, three calls give 1000, 1000 and 205, and
// the third hands the buffer back.
AudioStatus read_audio(AudioDevice& device, void* buffer, std::size_t frames, std::size_t& got) {
    got = 0;
    WAVEHDR* header = &device.headers[device.next];
    if (!done(*header)) {
        WaitForSingleObject(device.event, WAIT_MILLISECONDS);
        if (!done(*header)) {
            return GetTickCount() - device.last_progress > STALLED_MILLISECONDS ? AudioStatus::Gone
                                                                                : AudioStatus::Ok;
        }
    }
    device.last_progress = GetTickCount();
    // Every buffer full and none left to the device: it had nowhere to put
    // what came meanwhile.
    AudioStatus status = AudioStatus::Ok;
    // Looked at only on the first read of a buffer, so one read in several pieces reports the loss
    // once. The frames of this call are still delivered along with Overrun.
    if (device.offset == 0 && std::all_of(device.headers.begin(), device.headers.end(), done)) {
        status = AudioStatus::Overrun;
    }
    const std::size_t available = (header->dwBytesRecorded - device.offset) / device.frame_bytes;
    got = std::min(frames, available);
    std::memcpy(buffer, header->lpData + device.offset, got * device.frame_bytes);
    device.offset += got * device.frame_bytes;
    if (device.offset >= header->dwBytesRecorded) {
        // Read whole: back to the device.
        header->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        header->dwBytesRecorded = 0;
        // The header stays prepared until the device is closed, so it can be queued again without
        // preparing it anew.
        if (waveInAddBuffer(device.in, header, sizeof *header) != MMSYSERR_NOERROR) {
            return AudioStatus::Gone;
        }
        device.offset = 0;
        device.next = (device.next + 1) % device.headers.size();
    }
    return status;
}

// Returns once the frames are copied, not once they are heard. With 2205-frame buffers, 3000
// frames send one buffer and leave 795 in the next, which waits for more writes or for
// drain_audio.
AudioStatus write_audio(AudioDevice& device, const void* buffer, std::size_t frames) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t left = frames * device.frame_bytes;
    while (left > 0) {
        // Waits only at the start of a buffer: one that is partly filled already belongs to the
        // program, while an untouched one may still be playing.
        if (device.offset == 0 && wait_for_free_buffer(device) != AudioStatus::Ok) {
            return AudioStatus::Gone;
        }
        std::vector<std::uint8_t>& memory = device.memory[device.next];
        const std::size_t n = std::min(left, memory.size() - device.offset);
        std::memcpy(memory.data() + device.offset, bytes, n);
        device.offset += n;
        bytes += n;
        left -= n;
        if (device.offset == memory.size() && send_buffer(device) != AudioStatus::Ok) {
            return AudioStatus::Gone;
        }
    }
    // Counts the frames still sitting in a partly filled buffer too, so audio_delay includes them.
    device.written += static_cast<std::int64_t>(frames);
    return AudioStatus::Ok;
}

std::int64_t audio_delay(AudioDevice& device) {
    if (device.out == nullptr) {
        return 0;
    }
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    // The driver may answer in another unit than the one asked for and says so in wType; such a
    // position cannot be compared with a count of frames.
    if (waveOutGetPosition(device.out, &time, sizeof time) != MMSYSERR_NOERROR ||
        time.wType != TIME_SAMPLES) {
        return 0;
    }
    const std::int64_t delay = device.written - static_cast<std::int64_t>(time.u.sample);
    return delay > 0 ? delay : 0;
}

void drain_audio(AudioDevice& device) {
    // The partly filled buffer goes out first, or the end of the sound would never be played.
    if (device.offset > 0 && send_buffer(device) != AudioStatus::Ok) {
        return;
    }
    const DWORD since = GetTickCount();
    while (!std::all_of(device.headers.begin(), device.headers.end(), free_buffer)) {
        WaitForSingleObject(device.event, WAIT_MILLISECONDS);
        // One limit for the whole drain, 6000 ms from its start; when it runs out, the function
        // returns without reporting it.
        if (GetTickCount() - since > STALLED_MILLISECONDS + 1000) {
            return;
        }
    }
}

// The device stays open: its headers are unprepared and its handle closed later, by
// AudioDeviceCloser.
void stop_audio(AudioDevice& device) {
    if (device.in != nullptr) {
        waveInReset(device.in);
    }
    if (device.out != nullptr) {
        waveOutReset(device.out);
    }
}

} // namespace audio
