// xdnd_drop: drops a text/uri-list on an X window by the XDND protocol, the
// way a file manager drops files, so the window tests can drop files on the
// real bobinalix window (FLTK on Linux, the dialog under Wine).
//
//   xdnd_drop WINDOW X Y TEXT
// WINDOW is the target's X window id; X and Y the drop point in it. After a
// refusal it drops all the same, as a source whose drop crossed the refusal
// on the way, so that both of the target's answers are seen. Exits
//   0  the target accepted the drop (XdndStatus) and read its text;
//   3  the target refused it: XdndStatus, then XdndFinished, with the accept
//      flag cleared;
//   1  anything else (no answer within a few seconds, a finished drop that
//      was never read, a refusal then an acceptance), 2 on a usage error.
// The dropped text is handed over whenever the target asks for it: FLTK
// asks after the drop, Wine as soon as the pointer enters.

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
constexpr long ACCEPTED = 1; // XdndStatus and XdndFinished: the target takes the drop
constexpr auto ANSWER_TIMEOUT = std::chrono::seconds(10);
constexpr int POLL_MS = 50;
constexpr int EXIT_ACCEPTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_REFUSED = 3;

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, copy, uri_list;
    explicit Atoms(Display* display)
        : aware(XInternAtom(display, "XdndAware", False)),
          enter(XInternAtom(display, "XdndEnter", False)),
          position(XInternAtom(display, "XdndPosition", False)),
          status(XInternAtom(display, "XdndStatus", False)),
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
    return EXIT_FAILED;
}

// The source's side of one drop: the answers it has had, and the text it
// hands over on request.
struct Drop {
    Display* display;
    const Atoms& atoms;
    const std::string& text;
    bool read = false;

    // The next client message of `type`, answering selection requests while
    // it waits; false when none came in time.
    bool wait_for(Atom type, XClientMessageEvent& message) {
        XEvent event{};
        while (next_event(display, event)) {
            if (event.type == SelectionRequest &&
                event.xselectionrequest.selection == atoms.selection) {
                answer_request(display, event.xselectionrequest, text);
                read = true;
            } else if (event.type == ClientMessage && event.xclient.message_type == type) {
                message = event.xclient;
                return true;
            }
        }
        return false;
    }
};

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

    Drop drop{display, atoms, text};
    XClientMessageEvent status{};
    if (!drop.wait_for(atoms.status, status)) {
        return fail("the window did not answer the drop's position");
    }
    bool accepted = (status.data.l[1] & ACCEPTED) != 0;

    send_message(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime);
    XClientMessageEvent finished{};
    if (!drop.wait_for(atoms.finished, finished)) {
        return fail("the window did not finish the drop");
    }
    bool finished_accepted = (finished.data.l[1] & ACCEPTED) != 0;
    XCloseDisplay(display);
    if (accepted) {
        // FLTK 1.3 leaves the accept flag of XdndFinished cleared even for a
        // drop it took: the text it read is what tells.
        return drop.read ? EXIT_ACCEPTED : fail("the window finished without reading the drop");
    }
    if (finished_accepted) {
        return fail("the window refused the drop, then took it");
    }
    std::fprintf(stderr, "xdnd_drop: the window refused the drop\n");
    return EXIT_REFUSED;
}
