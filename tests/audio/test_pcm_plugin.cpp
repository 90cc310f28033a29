// An ALSA device for the tests of magnetrix --record and --play, loaded by
// ALSA itself from the tests' own configuration, so that the program goes
// through the real ALSA calls: a sound card whose input gives a raw file
// (frames in the format the program asks for) and then silence, and whose
// output writes what it is given to a raw file, at the speed of a real card
// or as fast as it is used, and whose input can be made to misbehave as
// hardware does.
//
//   pcm_type.magnetrix_test { lib "/path/libasound_module_pcm_magnetrix_test.so" }
//   pcm.NAME {
//       type magnetrix_test
//       infile "/path/frames.raw"  # captured, then silence
//       outfile "/path/played.raw" # what is played
//       realtime true              # at the rate's pace (default: as fast as used)
//       xrun_at 100000             # an overrun once, at this frame
//       vanish_at 200000           # unplugged at this frame
//       rate 48000                 # the only rate it takes (default: any)
//       busy true                  # held by another program: cannot be opened
//   }

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct TestDevice {
    snd_pcm_ioplug_t io{};
    int data = -1; // the file played
    int wake = -1; // what poll waits on: a timer, or a pipe always ready
    int wake_writer = -1;
    bool realtime = false;
    long long xrun_at = -1;
    long long vanish_at = -1;
    snd_pcm_uframes_t produced = 0; // frames the device has captured
    snd_pcm_uframes_t copied = 0;   // frames handed to the program
    timespec started{};
    bool xrun_done = false;
};

long long elapsed_frames(const TestDevice& device) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = (now.tv_sec - device.started.tv_sec) * 1000000000LL +
                                  (now.tv_nsec - device.started.tv_nsec);
    return nanoseconds * device.io.rate / 1000000000LL;
}

int start(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<TestDevice*>(io->private_data);
    clock_gettime(CLOCK_MONOTONIC, &device->started);
    device->produced = io->stream == SND_PCM_STREAM_PLAYBACK ? io->hw_ptr : io->appl_ptr;
    return 0;
}

int stop(snd_pcm_ioplug_t*) {
    return 0;
}

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<TestDevice*>(io->private_data);
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        // Heard at the rate's pace, or at once; never more than was written.
        snd_pcm_uframes_t heard = io->appl_ptr;
        if (device->realtime) {
            heard = std::min<snd_pcm_uframes_t>(
                heard, device->produced + static_cast<snd_pcm_uframes_t>(elapsed_frames(*device)));
        }
        return static_cast<snd_pcm_sframes_t>(heard % io->buffer_size);
    }
    if (device->vanish_at >= 0 && static_cast<long long>(device->copied) >= device->vanish_at) {
        // Unplugged: ALSA answers every later call with ENODEV, as for a
        // USB card pulled out.
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
        return static_cast<snd_pcm_sframes_t>(device->produced % io->buffer_size);
    }
    if (!device->xrun_done && device->xrun_at >= 0 &&
        static_cast<long long>(device->copied) >= device->xrun_at) {
        device->xrun_done = true;
        return -EPIPE;
    }
    if (device->realtime) {
        device->produced = static_cast<snd_pcm_uframes_t>(elapsed_frames(*device));
        // The program did not keep up: what the buffer could not hold is lost.
        if (device->produced - io->appl_ptr > io->buffer_size) {
            return -EPIPE;
        }
    } else {
        // Always a period ready.
        device->produced = io->appl_ptr + io->period_size;
    }
    return static_cast<snd_pcm_sframes_t>(device->produced % io->buffer_size);
}

snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    auto* device = static_cast<TestDevice*>(io->private_data);
    const std::size_t frame_bytes =
        static_cast<std::size_t>(snd_pcm_format_physical_width(io->format) / 8) * io->channels;
    auto* out = static_cast<char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
    std::size_t wanted = size * frame_bytes;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        for (std::size_t done = 0; device->data >= 0 && done < wanted;) {
            const ssize_t n = write(device->data, out + done, wanted - done);
            if (n <= 0) {
                return -EIO;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<snd_pcm_sframes_t>(size);
    }
    std::size_t got = 0;
    while (device->data >= 0 && got < wanted) {
        const ssize_t n = read(device->data, out + got, wanted - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const int silence = io->format == SND_PCM_FORMAT_U8 ? 0x80 : 0;
    std::memset(out + got, silence, wanted - got);
    device->copied += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int poll_revents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int, unsigned short* revents) {
    auto* device = static_cast<TestDevice*>(io->private_data);
    if (device->realtime && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t expirations = 0;
        if (read(device->wake, &expirations, sizeof expirations) < 0) {
            expirations = 0;
        }
    }
    const unsigned short ready = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    *revents = (fds[0].revents & POLLIN) != 0 ? ready : 0;
    return 0;
}

int close_device(snd_pcm_ioplug_t* io) {
    auto* device = static_cast<TestDevice*>(io->private_data);
    for (int fd : {device->data, device->wake, device->wake_writer}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    delete device;
    return 0;
}

const snd_pcm_ioplug_callback_t CALLBACKS = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = start;
    callbacks.stop = stop;
    callbacks.pointer = pointer;
    callbacks.transfer = transfer;
    callbacks.poll_revents = poll_revents;
    callbacks.close = close_device;
    return callbacks;
}();

int set_constraints(snd_pcm_ioplug_t* io, long rate) {
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_U8};
    int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses);
    if (error >= 0) {
        error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats);
    }
    if (error >= 0) {
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    }
    if (error >= 0) {
        error = rate > 0
                    ? snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE,
                                                      static_cast<unsigned>(rate),
                                                      static_cast<unsigned>(rate))
                    : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    }
    if (error >= 0) {
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 20);
    }
    if (error >= 0) {
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
    }
    if (error >= 0) {
        error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4096, 1 << 24);
    }
    return error;
}

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(magnetrix_test) {
    (void)root;
    std::string infile;
    std::string outfile;
    bool realtime = false;
    bool busy = false;
    long long xrun_at = -1;
    long long vanish_at = -1;
    long rate = 0;
    snd_config_iterator_t i;
    snd_config_iterator_t next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) {
            continue;
        }
        const std::string key = id;
        long number = 0;
        const bool is_number = snd_config_get_integer(entry, &number) >= 0;
        const char* text = nullptr;
        if (key == "comment" || key == "type" || key == "hint") {
            continue;
        }
        if (key == "infile" && snd_config_get_string(entry, &text) >= 0) {
            infile = text;
        } else if (key == "outfile" && snd_config_get_string(entry, &text) >= 0) {
            outfile = text;
        } else if (key == "realtime") {
            realtime = snd_config_get_bool(entry) > 0;
        } else if (key == "busy") {
            busy = snd_config_get_bool(entry) > 0;
        } else if (key == "xrun_at" && is_number) {
            xrun_at = number;
        } else if (key == "vanish_at" && is_number) {
            vanish_at = number;
        } else if (key == "rate" && is_number) {
            rate = number;
        } else {
            SNDERR("unknown field %s", id);
            return -EINVAL;
        }
    }
    if (busy) {
        return -EBUSY;
    }
    auto* device = new TestDevice;
    device->realtime = realtime;
    device->xrun_at = xrun_at;
    device->vanish_at = vanish_at;
    if (stream == SND_PCM_STREAM_CAPTURE && !infile.empty()) {
        device->data = open(infile.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (stream == SND_PCM_STREAM_PLAYBACK && !outfile.empty()) {
        device->data = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (realtime) {
        device->wake = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        itimerspec every{};
        every.it_interval.tv_nsec = 10000000;
        every.it_value.tv_nsec = 10000000;
        timerfd_settime(device->wake, 0, &every, nullptr);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            device->wake = ends[0];
            device->wake_writer = ends[1];
            const char byte = 0;
            if (write(ends[1], &byte, 1) != 1) {
                device->wake_writer = ends[1];
            }
        }
    }
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "magnetrix test device";
    device->io.callback = &CALLBACKS;
    device->io.private_data = device;
    device->io.poll_fd = device->wake;
    device->io.poll_events = POLLIN;
    device->io.mmap_rw = 0;
    int error = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (error < 0) {
        close_device(&device->io);
        return error;
    }
    error = set_constraints(&device->io, rate);
    if (error < 0) {
        snd_pcm_ioplug_delete(&device->io);
        return error;
    }
    *pcmp = device->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(magnetrix_test);
