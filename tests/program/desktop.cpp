// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace desktop {

namespace {

// Bounds each wait on the tool; a run that has to be killed can take this long twice.
constexpr int ToolTimeoutMs = 10000;

// A connection of the test's own, apart from Qt's, for the few requests Qt has no API for.
class XConnection
{
public:
    // Takes the display from the environment. xcb_connect() never returns null: a failed
    // connection comes back in an error state, so it must be checked with isOpen() and still be
    // disconnected.
    XConnection() : connection(xcb_connect(nullptr, nullptr)) {}
    ~XConnection() { xcb_disconnect(connection); }
    // A copy would disconnect the same connection a second time.
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool isOpen() const { return xcb_connection_has_error(connection) == 0; }

    xcb_atom_t atom(const char *name) const
    {
        // The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE here
        // means that the request failed. The reply is allocated by xcb and released with free().
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *const connection;
};

} // namespace

QRect areaOfColour(const QImage &image, QRgb colour)
{
    // Stays null when no pixel matches; uniting a null rectangle with a pixel gives that pixel.
    // Matches at (3,5) and (10,7) give left 3, top 5, width 8 and height 3.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        // Reads a row as 32-bit pixels, so the image must be in such a format, as grabScreen()
        // gives it. Alpha is masked off in the comparison.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == (colour & 0xFFFFFF))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

QList<InkLine> inkLines(const QImage &image, const QRect &area)
{
    const QRect inside = area.intersected(image.rect());
    auto ink = [&image](int x, int y) {
        // Grey runs from 0 for black to 255 for white, so ink includes middling greys such as
        // softened letter edges.
        return qGray(image.pixel(x, y)) < 160;
    };
    QList<InkLine> lines;
    int top = -1;
    // Goes one row past the area, where no pixel is looked at and the row counts as empty, to
    // close a run that touches the bottom. With ink on rows 4 to 6 and 9 and the area ending at 9,
    // row 10 closes the second run: {4, 6} and {9, 9}.
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        bool inked = false;
        for (int x = inside.left(); y <= inside.bottom() && x <= inside.right() && !inked; ++x)
            inked = ink(x, y);
        if (inked && top < 0)
            top = y;
        if (!inked && top >= 0) {
            lines.append({top, y - 1});
            top = -1;
        }
    }
    return lines;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool keepScreenshot(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    return image.save(QStringLiteral(SCREENSHOT_DIR "/") + name);
}

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // Also false when the tool could not be started. After a kill the second wait lets the process
    // end before the QProcess is destroyed.
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(ToolTimeoutMs);
        return {};
    }
    // The exit code is not looked at, so an empty string can mean a failure or simply no output.
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

void click(quint32 window, QPoint at, int times)
{
    // Move and click go in one command, with the point counted from the window's corner. Repeats
    // are 80 ms apart, so that times = 2 can pass for a double click; the last "1" is the left
    // button.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
             QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
}

void key(const QString &keys)
{
    xdotool({QStringLiteral("key"), keys});
}

QString windowName(quint32 window)
{
    return xdotool({QStringLiteral("getwindowname"), QString::number(window)});
}

QList<quint32> findWindows(const QString &namePattern)
{
    QList<quint32> windows;
    const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--name"), namePattern});
    // xdotool prints one decimal window number a line; a line that is not a number is skipped. No
    // match and a failed run both give an empty list.
    for (const QString &line : found.split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint32 window = line.trimmed().toUInt(&ok);
        if (ok)
            windows << window;
    }
    return windows;
}

QRect windowGeometry(quint32 window)
{
    XConnection x;
    if (!x.isOpen())
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(x.connection, xcb_get_geometry(x.connection, window), nullptr),
        &std::free);
    // A window's own x and y are relative to its parent, which may be a window manager's frame, so
    // its corner is translated to the root window instead. Either reply is null if the window has
    // gone.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(
            x.connection, xcb_translate_coordinates(x.connection, window, screen->root, 0, 0),
            nullptr),
        &std::free);
    if (!size || !place)
        return {};
    return QRect(place->dst_x, place->dst_y, size->width, size->height);
}

void requestClose(quint32 window)
{
    XConnection x;
    if (!x.isOpen())
        return;
    // Asks the program to close the window rather than ending it, so the program can still react
    // in its own way. Format 32 means that the data is read as 32-bit values, the first of them
    // naming the protocol.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = x.atom("WM_PROTOCOLS");
    message.data.data32[0] = x.atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(x.connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    // A round trip, so the server has passed the message on before the connection goes.
    std::free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
}

QList<QImage> windowIcons(quint32 window)
{
    XConnection x;
    if (!x.isOpen())
        return {};
    // Width, height and the ARGB pixels of each image, one after the other.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        x.connection, 0, window, x.atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.connection, cookie, nullptr), &std::free);
    // A window without the property answers with format 0.
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const qsizetype count = xcb_get_property_value_length(reply.get()) / 4;
    QList<QImage> icons;
    for (qsizetype at = 0; at + 2 <= count;) {
        const int width = int(values[at]);
        const int height = int(values[at + 1]);
        at += 2;
        // Checks the image against the values left before any pixel is read; the product is taken
        // in qsizetype so that large sizes do not overflow int. A 16 by 16 icon takes 2 + 256
        // values, so the next starts at 258. A damaged entry ends the reading but keeps the icons
        // before it.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > count)
            break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                icon.setPixel(x, y, values[at + qsizetype(y) * width + x]);
        }
        at += qsizetype(width) * height;
        icons << icon;
    }
    return icons;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void startTiedToTest(QProcess &process, const QString &program, const QStringList &arguments)
{
    // Must be set before start(), as it runs in the child between fork and exec. The kernel then
    // kills the child when the thread that started it ends, which also covers a test that gets no
    // chance to clean up.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

} // namespace desktop
