// xdnd_drop: drops a text/uri-list on an X window by the XDND protocol, the
// way a file manager drops files, so the window test can drop files on the
// real bobinalix window.
//
//   xdnd_drop WINDOW X Y TEXT
// WINDOW is the target's X window id; X and Y the drop point in it. Exits 0
// when the target accepted the drop and read its text, 1 when it refused it
// or did not answer within a few seconds, 2 on a usage error.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr long XDND_VERSION = 5;
constexpr int VERSION_SHIFT = 24;
constexpr int POSITION_SHIFT = 16;
constexpr long ACCEPTED = 1; // XdndStatus: the target takes the drop
constexpr auto ANSWER_TIMEOUT = std::chrono::seconds(10);
constexpr int POLL_MS = 50;
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list;
    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
          leave(XInternAtom(display, "XdndLeave", False)),
          drop(XInternAtom(display, "XdndDrop", False)),
          finished(XInternAtom(display, "XdndFinished", False)),
          selection(XInternAtom(display, "XdndSelection", False)),
          copy(XInternAtom(display, "XdndActionCopy", False)),
          uri_list(XInternAtom(display, "text/uri-list", False)) {}
};

void send_message(Display* display, Window target, Atom type, long l0, long l1 = 0, long l2 = 0,
                  long l3 = 0, long l4 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    long data[] = {l0, l1, l2, l3, l4};
    std::copy(std::begin(data), std::end(data), event.xclient.data.l);
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The XDND version the target speaks, 0 when it takes no drops.
long target_version(Display* display, Window target, const Atoms& atoms) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) != Success ||
        data == nullptr) {
        return 0;
    }
    long version = count == 1 ? static_cast<long>(*reinterpret_cast<Atom*>(data)) : 0;
    XFree(data);
    return std::min(version, XDND_VERSION);
}

// The next event within the answer timeout; false when none came.
bool next_event(Display* display, XEvent& event) {
    auto deadline = std::chrono::steady_clock::now() + ANSWER_TIMEOUT;
    while (XPending(display) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, POLL_MS);
    }
    XNextEvent(display, &event);
    return true;
}

// Hands the dropped text to the target that asks for it.
void answer_request(Display* display, const XSelectionRequestEvent& request,
                    const std::string& text) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = request.property;
    XChangeProperty(display, request.requestor, request.property, request.target, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

int fail(const char* why) {
    std::fprintf(stderr, "xdnd_drop: %s\n", why);
    return EXIT_REFUSED;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW X Y TEXT\n");
        return EXIT_USAGE;
    }
    Window target = std::strtoul(argv[1], nullptr, 0);
    int x = std::atoi(argv[2]);
    int y = std::atoi(argv[3]);
    const std::string text = argv[4];

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return fail("no display");
    }
    Atoms atoms(display);
    long version = target_version(display, target, atoms);
    if (version == 0) {
        return fail("the window takes no drops");
    }
    Window root = DefaultRootWindow(display);
    Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);

    int root_x = 0;
    int root_y = 0;
    Window child = None;
    XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);
    send_message(display, target, atoms.enter, static_cast<long>(source), version << VERSION_SHIFT,
                 static_cast<long>(atoms.uri_list));
    send_message(display, target, atoms.position, static_cast<long>(source), 0,
                 (static_cast<long>(root_x) << POSITION_SHIFT) | root_y, CurrentTime,
                 static_cast<long>(atoms.copy));

    XEvent event{};
    bool accepted = false;
    while (next_event(display, event)) {
        if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
            accepted = (event.xclient.data.l[1] & ACCEPTED) != 0;
            break;
        }
    }
    if (!accepted) {
        send_message(display, target, atoms.leave, static_cast<long>(source));
        return fail("the window refused the drop");
    }

    send_message(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime);
    bool read = false;
    while (next_event(display, event)) {
        if (event.type == SelectionRequest &&
            event.xselectionrequest.selection == atoms.selection) {
            answer_request(display, event.xselectionrequest, text);
            read = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
            XCloseDisplay(display);
            return read ? 0 : fail("the window finished without reading the drop");
        }
    }
    return fail("the window did not finish the drop");
}
