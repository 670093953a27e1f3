// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpserver.h"

#include "log.h"

#include <QByteArray>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Larger request lines or header blocks are refused before anything more is read.
constexpr std::size_t HeaderLimit = 8192;
// Serves three waits: for the next request's header, for an answer to be written, and for room in
// the socket while a file is sent.
constexpr auto IdleTimeout = std::chrono::seconds(10);
// Out of descriptors, accepting again at once would only spin.
constexpr auto AcceptPause = std::chrono::milliseconds(100);

// Steady, so a change of the wall clock cannot reorder idle connections. The values are only
// compared with each other; 0 is kept to mean busy.
qint64 Ticks()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

std::string Timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part below a second, since the calendar fields come from whole seconds: 1700000000123 ms
    // since the epoch leaves 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // The _r form fills a caller's buffer; several threads log at once and must not share one.
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    return text;
}

// The Date of an answer (RFC 9110 6.6.1), written once a second per thread: by hand, as the
// C locale's fixed names, since QLocale and QDateTime per answer cost more than the rest of
// a prebuilt answer's headers.
std::string_view HttpDateNow()
{
    static constexpr const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The -1 makes a thread's first call write the text. The view returned points into this
    // thread's buffer and holds until the thread's next call, so a caller keeping it longer must
    // copy it.
    thread_local std::time_t written = -1;
    thread_local char text[40] = {};
    const std::time_t now = std::time(nullptr);
    if (now != written) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                      days[utc.tm_wday % 7], utc.tm_mday, months[utc.tm_mon % 12],
                      utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        written = now;
    }
    return text;
}

// Checks characters, not form: enough for names, ports and bracketed IPv6 addresses, while spaces,
// slashes, quotes and angle brackets fail. What passes is put into the origin, so a wider set here
// widens what can reach an answer.
bool IsHostText(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The path and query are views into the text given to SplitTarget and must not outlive it; the
// origin is a string of its own.
struct Target
{
    std::string_view path;
    std::string_view query;
    std::string origin; // empty when the request did not name a host
};

// The reader asks with the absolute address in the request line, and an address typed
// without a scheme reaches the server as host/path; proxies send the path alone.
Target SplitTarget(std::string_view target)
{
    Target result;
    if (const size_t mark = target.find('?'); mark != std::string_view::npos) {
        result.query = target.substr(mark + 1);
        target = target.substr(0, mark);
    }
    if (const size_t hash = result.query.find('#'); hash != std::string_view::npos)
        result.query = result.query.substr(0, hash);
    if (target.starts_with('/')) {
        result.path = target;
        return result;
    }
    std::string_view scheme = "http";
    if (const size_t colon = target.find("://"); colon != std::string_view::npos) {
        scheme = target.substr(0, colon);
        target = target.substr(colon + 3);
    }
    const size_t slash = target.find('/');
    // Without a slash the whole rest is the host, as substr takes npos for "to the end", and the
    // path becomes "/".
    const std::string_view host = target.substr(0, slash);
    result.path = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    const bool https = beast::iequals(scheme, "https");
    // Another scheme or an unfit host leaves the origin empty, which sends the caller to the Host
    // header; the path is kept either way.
    if ((https || beast::iequals(scheme, "http")) && IsHostText(host))
        result.origin = std::string(https ? "https://" : "http://") + std::string(host);
    return result;
}

// A body written as it lies in memory, in pieces: the buffers go to the socket as one
// gathered write, so a document shared by every request is never copied to put a host in.
// (Beast's own bodies hold one buffer, or copy into a buffer of their own.)
struct GatheredBody
{
    using value_type = beast::span<const asio::const_buffer>;

    static std::uint64_t size(const value_type &body) { return beast::buffer_bytes(body); }

    // Beast's serializer makes one of these for each message and asks get() for the body. It holds
    // a copy of the span only, so the array of pieces and the bytes behind it must stay until the
    // write has ended.
    class writer
    {
    public:
        using const_buffers_type = value_type;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields> & /*head*/, const value_type &body)
            : body(body)
        {}
        void init(beast::error_code &ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code &ec)
        {
            ec = {};
            if (sent)
                return boost::none;
            sent = true;
            // The false says nothing follows, so all pieces go out in this one round.
            return std::make_pair(body, false);
        }

    private:
        value_type body;
        bool sent = false;
    };
};

} // namespace

// Copies the bytes into an anonymous file in memory, for sendfile to read from. On failure fd is
// -1, and respond() then writes the body from memory instead.
SentFile::SentFile(std::string_view bytes) : length(bytes.size())
{
    fd = memfd_create("wirelark-answer", MFD_CLOEXEC);
    std::size_t written = 0;
    while (fd >= 0 && written < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from what was taken.
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        // A file filled only in part is given up as a whole, since its size is taken from the
        // bytes given and not from what was written.
        if (done <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            written += std::size_t(done);
        }
    }
}

SentFile::~SentFile()
{
    if (fd >= 0)
        ::close(fd);
}

Reply TextReply(unsigned status, const QString &line)
{
    Reply reply;
    reply.status = status;
    reply.body = std::make_shared<const std::string>((line + u'\n').toStdString());
    return reply;
}

namespace {

class Session;

// What the connection limits know of an open connection.
struct Connection
{
    std::string address;
    std::atomic<qint64> idleSince = 0; // 0 while a request is under way
    // Weak because the Session owns this Connection: a strong pointer back would keep both alive,
    // and the Session's destructor, which takes the entry off the list, would never run.
    std::weak_ptr<Session> session;
    // The entry's own position, so forget() erases it without a search. List iterators stay valid
    // while other entries come and go.
    std::list<std::shared_ptr<Connection>>::iterator place;
};

} // namespace

struct HttpServer::Private
{
    // Sessions still open when the loop stops go with the io_context, and count down here.
    std::atomic<int> sessions = 0;
    std::atomic<bool> stopping = false;
    Handler handler;
    Limits limits;
    asio::io_context io;
    // accept() keeps references to the elements, so nothing may be added once run() has started.
    std::vector<tcp::acceptor> acceptors;

    // Guards the list, the counts by address and each entry's place. It is not recursive: no
    // function that takes it may be called with it held.
    std::mutex connectionsMutex;
    std::list<std::shared_ptr<Connection>> connections;
    std::unordered_map<std::string, std::size_t> perAddress;
    // Set from the first shortage until a connection is accepted again, so a long shortage logs
    // one line and not one for each try.
    std::atomic<bool> descriptorsShort = false;

    void accept(tcp::acceptor &acceptor);
    // Counts the connection in, closing the longest idle one past a limit; false when
    // there is no room at all.
    bool admit(const std::shared_ptr<Session> &session, const std::string &address);
    void forget(const std::shared_ptr<Connection> &connection);
    // Closes the connection idle the longest (from one address, when given).
    bool closeOldestIdle(const std::string *address);
};

namespace {

// One connection, one request at a time: read(), onRead(), the handler, respond(), a write,
// onWrite(), then read() again or close(). Each pending operation holds a shared pointer, so the
// session ends when nothing is pending and no answer is awaited. The socket comes with a strand as
// its executor, so these steps never run at the same time, whichever thread runs them.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(tcp::socket socket, HttpServer::Private &server)
        : stream(std::move(socket)), server(server)
    {
        ++server.sessions;
        beast::error_code ec;
        const auto remote = stream.socket().remote_endpoint(ec);
        // A peer already gone has no address; such connections are counted and logged under "-".
        client = ec ? std::string("-") : remote.address().to_string();
    }
    ~Session()
    {
        // Null when admit() refused the connection: it was never listed or counted, so there is
        // nothing to undo.
        if (connection)
            server.forget(connection);
        --server.sessions;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const std::string &address() const { return client; }
    void track(std::shared_ptr<Connection> tracked) { connection = std::move(tracked); }

    void read()
    {
        // From here until a header arrives the connection may be closed to make room for another.
        if (connection)
            connection->idleSince = Ticks();
        // A parser serves one message, so each request gets a new one. The buffer is kept, as it
        // may already hold the start of the next request.
        parser.emplace();
        parser->header_limit(HeaderLimit);
        stream.expires_after(IdleTimeout);
        http::async_read_header(stream, buffer, *parser,
                                beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    // From any thread: the connection limits make room.
    void closeSoon()
    {
        // Closing touches the socket, so it must run on the connection's strand and not on the
        // thread that wants the room.
        asio::dispatch(stream.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    void onRead(beast::error_code ec, std::size_t /*bytes*/)
    {
        // Busy from now on: closeOldestIdle() passes over it until the next read().
        if (connection)
            connection->idleSince = 0;
        // The logged time starts once the header is in, so the wait of a kept-alive connection
        // between requests is not counted.
        started = std::chrono::steady_clock::now();
        // The client left, stayed silent too long, or was closed to make room: there is no request
        // to answer, so nothing is sent or logged.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::connection_reset || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
            return close();
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            // The parser takes the request line as soon as it is whole; without one the
            // request line itself is too long.
            const bool lineTooLong = parser->get().target().empty();
            return refuse(lineTooLong ? 414 : 431, lineTooLong ? "request line longer than 8 KB\n"
                                                               : "header block longer than 8 KB\n");
        }
        if (ec)
            return refuse(400, "malformed request\n");

        // Stays in the parser until read() replaces it after the answer, so views into it hold
        // while the answer is being made.
        const auto &request = parser->get();
        method = std::string(request.method_string());
        const Target target = SplitTarget(request.target());
        // The log gets the path still percent-encoded: a "%0A" sent by a client stays three
        // characters and cannot start a new log line.
        path = std::string(target.path);
        version = request.version();
        keepAlive = request.keep_alive();
        head = request.method() == http::verb::head;

        if (request.method() != http::verb::get && !head) {
            // A body may follow that nobody reads; on a kept connection its bytes would be parsed
            // as the next request.
            keepAlive = false;
            return respond(TextReply(405, QStringLiteral("only GET and HEAD are answered here")));
        }
        // A body, or a coding that hides where one ends, could smuggle a second request
        // past a proxy in front of us; nothing here takes a body.
        if (!parser->is_done() || request.count(http::field::transfer_encoding) > 0) {
            keepAlive = false;
            return respond(TextReply(400, QStringLiteral("a request here carries no body")));
        }
        // HTTP/1.1 asks for exactly one Host; the reader's HTTP/1.0 request has none.
        const std::size_t hosts = request.count(http::field::host);
        // Beast gives the version as 10 or 11. Two Host headers are refused in either version, a
        // missing one only from 1.1 on.
        if (hosts > 1 || (version >= 11 && hosts == 0)) {
            keepAlive = false;
            return respond(TextReply(400, QStringLiteral("one Host header is needed")));
        }
        QString origin = QString::fromStdString(target.origin);
        if (origin.isEmpty()) {
            const auto host = request[http::field::host];
            origin = IsHostText(host) ? QStringLiteral("http://") +
                                            QString::fromLatin1(host.data(), qsizetype(host.size()))
                                      : QStringLiteral("http://localhost");
        }
        // Only the path is decoded, "/a%20b" to "/a b". The query is passed as sent, since
        // decoding it before it is split would turn an encoded "&" into a separator.
        const Request routed{request.method_string(),
                             QString::fromUtf8(QByteArray::fromPercentEncoding(
                                 QByteArray(target.path.data(), qsizetype(target.path.size())))),
                             target.query,
                             origin,
                             QString::fromStdString(client),
                             request[http::field::if_none_match],
                             request[http::field::if_modified_since],
                             request[http::field::accept_encoding]};
        // The answer may come from the database's thread; it is written from this
        // connection's strand.
        auto answer = [self = shared_from_this()](Reply reply) {
            // Runs at once when already on the strand, else is queued there. A request may be
            // answered only once: respond() replaces the buffers that a write under way still
            // reads.
            asio::dispatch(self->stream.get_executor(),
                           [self, reply = std::move(reply)] { self->respond(reply); });
        };
        try {
            server.handler(routed, answer);
        } catch (const std::exception &) {
            // Catches what the handler throws during this call only; a job that fails later on
            // another thread has to give its own answer.
            answer(TextReply(500, QStringLiteral("internal error")));
        }
    }

    // For input that gave no usable request: the log shows "-" for method and path, and the
    // connection closes because where a next request would start is unknown.
    void refuse(unsigned status, const char *line)
    {
        method = "-";
        path = "-";
        keepAlive = false;
        Reply reply;
        reply.status = status;
        reply.body = std::make_shared<const std::string>(line);
        respond(reply);
    }

    void respond(const Reply &reply)
    {
        if (reply.delay.count() > 0 && !server.stopping) {
            Reply now = reply;
            // Cleared so the second pass through respond() goes on to write instead of waiting
            // again. When the server is stopping, the delay is skipped altogether.
            now.delay = {};
            pause = std::make_unique<asio::steady_timer>(stream.get_executor(), reply.delay);
            pause->async_wait([self = shared_from_this(), now](beast::error_code) {
                self->pause.reset();
                self->respond(now);
            });
            return;
        }
        // Tells the client not to send more and makes onWrite() close, so the sessions run out
        // while run() waits for them.
        if (server.stopping)
            keepAlive = false;
        // The pieces below only point into the body and the inserted text, so the session holds
        // both until the write has ended.
        body = reply.body ? reply.body : std::make_shared<const std::string>();
        places = reply.places;
        inserted = reply.inserted;
        pieces.clear();
        std::size_t from = 0;
        if (places) {
            // Cuts the body at each place and puts the inserted text between. Body "abcdef" with
            // places 2 and 4 and the text "X" gives "ab", "X", "cd", "X", "ef", 8 bytes in all.
            // The places must ascend and lie within the body, as the subtraction is unsigned.
            for (const std::size_t place : *places) {
                pieces.emplace_back(body->data() + from, place - from);
                pieces.emplace_back(inserted.data(), inserted.size());
                from = place;
            }
        }
        pieces.emplace_back(body->data() + from, body->size() - from);
        bodySize = beast::buffer_bytes(pieces);
        response.emplace();
        response->version(version);
        response->result(reply.status);
        response->set(http::field::server, "wirelark-directory");
        response->set(http::field::date, HttpDateNow());
        response->set(http::field::content_type, reply.contentType);
        if (reply.status == 405)
            response->set(http::field::allow, reply.allow);
        // After the defaults, so a reply may replace the server name, date or content type, but
        // before the connection and length, which stay this function's to decide.
        for (const auto &[name, value] : reply.headers)
            response->set(name, value);
        response->set(http::field::connection, keepAlive ? "keep-alive" : "close");
        // A 304 has no body, and its length would have to be the full answer's.
        if (reply.status != 304)
            response->content_length(bodySize);
        status = reply.status;
        stream.expires_after(IdleTimeout);
        // The file holds the body as it was built, so it serves only a full GET answer with
        // nothing inserted. The size check keeps the length already announced true to what is
        // sent.
        if (!head && reply.status == 200 && !places && reply.file &&
            reply.file->descriptor() >= 0 && reply.file->size() == bodySize)
            return sendFile(reply.file);
        // For HEAD the body stays empty while the length set above is still the one a GET would
        // have.
        if (!head)
            response->body() = GatheredBody::value_type(pieces.data(), pieces.size());
        http::async_write(stream, *response,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    // The head as Beast writes it, then the file with sendfile.
    void sendFile(std::shared_ptr<const SentFile> sent)
    {
        // Held until onWrite(), so the descriptor stays open through all the waits of sendMore().
        file = std::move(sent);
        fileOffset = 0;
        headText.clear();
        http::serializer<false, GatheredBody> serializer(*response);
        // Split, so the serializer yields the header by itself; only that is collected, and the
        // body comes from the file.
        serializer.split(true);
        beast::error_code ec;
        while (!ec && !serializer.is_header_done()) {
            serializer.next(ec, [&](beast::error_code &, const auto &buffers) {
                for (const auto buffer : beast::buffers_range_ref(buffers))
                    headText.append(static_cast<const char *>(buffer.data()), buffer.size());
                // Tells the serializer that these bytes were taken; without it the header would
                // never count as done.
                serializer.consume(beast::buffer_bytes(buffers));
            });
        }
        if (ec)
            return onWrite(ec, 0);
        headSent = 0;
        beast::error_code ignored;
        // The calls in sendMore() go straight to the socket; in blocking mode a slow client would
        // hold up a thread that serves others.
        stream.socket().non_blocking(true, ignored);
        sendMore();
    }

    // Writes what the socket takes now, and waits for room for the rest.
    void sendMore()
    {
        const int socket = stream.socket().native_handle();
        // Goes on from headSent and fileOffset, so it can be entered again after each wait.
        while (headSent < headText.size() || fileOffset < off_t(file->size())) {
            ssize_t done = 0;
            if (headSent < headText.size()) {
                // MSG_MORE lets the kernel hold back the header to send it together with the start
                // of the file.
                done = ::send(socket, headText.data() + headSent, headText.size() - headSent,
                              MSG_NOSIGNAL | MSG_MORE);
                if (done > 0)
                    headSent += std::size_t(done);
            } else {
                // The kernel moves fileOffset forward itself, so it is not added to here.
                done = ::sendfile(socket, file->descriptor(), &fileOffset,
                                  file->size() - std::size_t(fileOffset));
            }
            if (done > 0)
                continue;
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The stream's time limit covers its own operations only.
                pause = std::make_unique<asio::steady_timer>(stream.get_executor(), IdleTimeout);
                pause->async_wait([self = shared_from_this()](beast::error_code ec) {
                    // Only a timer that ran out cancels: the wait for room then ends with an
                    // error, and onWrite() closes. When room comes first, dropping the timer ends
                    // its wait with an error, and nothing is cancelled.
                    if (!ec) {
                        beast::error_code ignored;
                        self->stream.socket().cancel(ignored);
                    }
                });
                stream.socket().async_wait(tcp::socket::wait_write,
                                           [self = shared_from_this()](beast::error_code ec) {
                                               self->pause.reset();
                                               if (ec)
                                                   return self->onWrite(ec, 0);
                                               self->sendMore();
                                           });
                return;
            }
            // Zero before the end means the file gave fewer bytes than announced. It counts as an
            // error, since the client would take the next answer for the missing bytes.
            return onWrite(done < 0 ? beast::error_code(errno, boost::system::system_category())
                                    : beast::error_code(asio::error::eof),
                           0);
        }
        onWrite({}, 0);
    }

    // Every answer ends here, sent or failed: it is logged once, its buffers are let go, and the
    // connection is read again or closed.
    void onWrite(beast::error_code ec, std::size_t /*bytes*/)
    {
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        char figures[64];
        // Gives for example " 200 5120 3.4ms". The size is that of the full body even when the
        // write failed, and 0 for HEAD.
        std::snprintf(figures, sizeof figures, " %u %zu %.1fms\n", status,
                      head ? std::size_t(0) : bodySize, elapsed);
        LogLine(Timestamp() + ' ' + client + ' ' + method + ' ' + path + figures);
        // Let go now, so a connection that waits for its next request does not keep a document in
        // memory.
        response.reset();
        body.reset();
        places.reset();
        file.reset();
        if (ec || !keepAlive)
            return close();
        read();
    }

    void close()
    {
        beast::error_code ec;
        // The error code is there to be ignored: the peer may be gone already, and close() may run
        // twice, once to make room and again from the read that this aborts.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.socket().close(ec);
    }

    beast::tcp_stream stream;
    HttpServer::Private &server;
    std::shared_ptr<Connection> connection;
    std::unique_ptr<asio::steady_timer> pause;
    // Bounded, so a request line or header block that does not end is never read past it.
    beast::flat_buffer buffer{HeaderLimit};
    std::optional<http::request_parser<http::empty_body>> parser;
    std::optional<http::response<GatheredBody>> response;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::vector<std::size_t>> places;
    std::string inserted;
    std::vector<asio::const_buffer> pieces; // of body and inserted, kept for the next answer
    std::shared_ptr<const SentFile> file;
    std::string headText; // the head of an answer sent from a file
    std::size_t headSent = 0;
    off_t fileOffset = 0;
    std::size_t bodySize = 0;
    std::string client;
    std::string method;
    std::string path;
    std::chrono::steady_clock::time_point started;
    // Used when the first request on a connection cannot be parsed: the refusal then goes out as
    // HTTP/1.0.
    unsigned version = 10;
    unsigned status = 0;
    bool keepAlive = false;
    bool head = false;
};

// Takes in lack of memory and socket buffers too: like descriptors, they come back as connections
// close, so waiting helps.
bool OutOfDescriptors(const beast::error_code &ec)
{
    return ec == asio::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

} // namespace

bool HttpServer::Private::closeOldestIdle(const std::string *address)
{
    // Declared outside the lock: should this become the last reference, the Session's destructor
    // calls forget(), which takes the same mutex.
    std::shared_ptr<Session> victim;
    {
        const std::lock_guard lock(connectionsMutex);
        Connection *oldest = nullptr;
        for (const auto &connection : connections) {
            // Smaller means idle for longer: of 500, 300 and 0 the one at 300 is taken, as 0 is
            // busy.
            const qint64 since = connection->idleSince;
            if (since == 0 || (address && connection->address != *address))
                continue;
            if (!oldest || since < oldest->idleSince)
                oldest = connection.get();
        }
        if (oldest) {
            oldest->idleSince = 0; // closed once
            // Empty when the session is already being destroyed; the caller is then told that no
            // room was made.
            victim = oldest->session.lock();
        }
    }
    if (!victim)
        return false;
    victim->closeSoon();
    return true;
}

bool HttpServer::Private::admit(const std::shared_ptr<Session> &session, const std::string &address)
{
    std::size_t total = 0;
    std::size_t fromAddress = 0;
    {
        // The counts are copied and the lock released, because closeOldestIdle() takes it again.
        const std::lock_guard lock(connectionsMutex);
        total = connections.size();
        const auto found = perAddress.find(address);
        fromAddress = found == perAddress.end() ? 0 : found->second;
    }
    // With a limit of 8 from one address, a ninth connection gets in only if one of those 8 is
    // idle and can be closed. The closed one is counted until its session is destroyed, so the
    // count can briefly stand above the limit.
    if (fromAddress >= limits.perAddress && !closeOldestIdle(&address))
        return false;
    if (total >= limits.connections && !closeOldestIdle(nullptr))
        return false;
    auto connection = std::make_shared<Connection>();
    connection->address = address;
    connection->session = session;
    {
        const std::lock_guard lock(connectionsMutex);
        connections.push_front(connection);
        connection->place = connections.begin();
        ++perAddress[address];
    }
    // Last, once the entry is in the list: the session's destructor takes a tracked connection to
    // be listed and counted.
    session->track(std::move(connection));
    return true;
}

void HttpServer::Private::forget(const std::shared_ptr<Connection> &connection)
{
    const std::lock_guard lock(connectionsMutex);
    connections.erase(connection->place);
    // An address with no connection left is dropped, so the map does not grow with each address
    // ever seen.
    if (auto found = perAddress.find(connection->address);
        found != perAddress.end() && --found->second == 0)
        perAddress.erase(found);
}

void HttpServer::Private::accept(tcp::acceptor &acceptor)
{
    // Each connection gets a strand of its own, which becomes its socket's executor. One accept is
    // pending for each acceptor, and every way out of the handler starts the next, save when the
    // acceptor was closed.
    acceptor.async_accept(asio::make_strand(io), [this, &acceptor](beast::error_code ec,
                                                                   tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (OutOfDescriptors(ec)) {
            if (!descriptorsShort.exchange(true))
                Log(QStringLiteral("out of file descriptors (") +
                    QString::fromStdString(ec.message()) +
                    QStringLiteral("): closing idle connections, pausing new ones"));
            // Frees a descriptor if some connection is idle; the pause gives its close time to
            // happen.
            closeOldestIdle(nullptr);
            auto pause = std::make_shared<asio::steady_timer>(io, AcceptPause);
            // The handler holds the timer itself, as nothing else keeps it alive until it fires.
            pause->async_wait([this, &acceptor, pause](beast::error_code) { accept(acceptor); });
            return;
        }
        if (!ec) {
            if (descriptorsShort.exchange(false))
                Log(QStringLiteral("accepting connections again"));
            auto session = std::make_shared<Session>(std::move(socket), *this);
            // A refused session is not read, so nothing holds it past this block and its socket
            // closes without an answer.
            if (admit(session, session->address()))
                session->read();
        }
        accept(acceptor);
    });
}

HttpServer::HttpServer(Handler handler, Limits limits) : d(std::make_unique<Private>())
{
    d->handler = std::move(handler);
    d->limits = limits;
}

HttpServer::~HttpServer() = default;

// Opens every address before run() starts. The first failure that cannot be skipped ends it with a
// reason.
Result<> HttpServer::listen(const QStringList &addresses, quint16 port, bool optionalIpv6)
{
    tcp::resolver resolver(d->io);
    for (const QString &address : addresses) {
        beast::error_code ec;
        const auto endpoints =
            resolver.resolve(address.toStdString(), std::to_string(port),
                             tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec)
            return Refusal(QStringLiteral("cannot resolve ") + address + QStringLiteral(": ") +
                           QString::fromStdString(ec.message()));
        // One name may resolve to several endpoints, such as IPv4 and IPv6; each gets its own
        // acceptor.
        for (const auto &entry : endpoints) {
            const tcp::endpoint endpoint = entry.endpoint();
            tcp::acceptor acceptor(d->io);
            const bool ok = !acceptor.open(endpoint.protocol(), ec) &&
                            !acceptor.set_option(asio::socket_base::reuse_address(true), ec) &&
                            (!endpoint.address().is_v6() ||
                             !acceptor.set_option(asio::ip::v6_only(true), ec)) &&
                            !acceptor.bind(endpoint, ec) &&
                            !acceptor.listen(asio::socket_base::max_listen_connections, ec);
            const QString where = QString::fromStdString(endpoint.address().to_string()) + u':' +
                                  QString::number(port);
            if (!ok) {
                // Only a machine without the address or without IPv6 is passed over; a port in
                // use, say, still fails.
                if (optionalIpv6 && endpoint.address().is_v6() &&
                    (ec == boost::system::errc::address_not_available ||
                     ec == boost::system::errc::address_family_not_supported)) {
                    Log(QStringLiteral("skipping ") + where + QStringLiteral(": ") +
                        QString::fromStdString(ec.message()));
                    continue;
                }
                return Refusal(QStringLiteral("cannot listen on ") + where + QStringLiteral(": ") +
                               QString::fromStdString(ec.message()));
            }
            bool duplicate = false;
            for (const auto &other : d->acceptors)
                duplicate = duplicate || other.local_endpoint() == endpoint;
            if (duplicate)
                continue;
            Log(QStringLiteral("listening on ") + where);
            d->acceptors.push_back(std::move(acceptor));
        }
    }
    // Reached when every address was skipped or none was given.
    if (d->acceptors.empty())
        return Refusal(QStringLiteral("no address to listen on"));
    return Done{};
}

// Blocks until a stop signal has been handled. The calling thread serves too: 4 threads start 3
// workers, and 1 starts none.
void HttpServer::run(int threads)
{
    // sendfile to a connection the client closed must fail, not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    for (auto &acceptor : d->acceptors)
        d->accept(acceptor);

    asio::signal_set stopSignals(d->io, SIGINT, SIGTERM);
    asio::steady_timer drain(d->io);
    auto deadline = std::chrono::steady_clock::now();
    // Looks every 20 ms whether the sessions are gone and arms itself again if not. It and what it
    // refers to live in this call's frame, which outlasts them because all threads are joined
    // before the return.
    std::function<void()> waitForSessions = [&] {
        drain.expires_after(std::chrono::milliseconds(20));
        drain.async_wait([&](beast::error_code) {
            if (d->sessions == 0 || std::chrono::steady_clock::now() > deadline)
                d->io.stop();
            else
                waitForSessions();
        });
    };
    stopSignals.async_wait([&](beast::error_code ec, int) {
        if (ec)
            return;
        Log(QStringLiteral("stopping"));
        // From here on, answers close their connections and delays are skipped.
        d->stopping = true;
        for (auto &acceptor : d->acceptors) {
            beast::error_code ignored;
            acceptor.close(ignored);
        }
        // Idle connections are not closed here and could last the full 10 seconds of their time
        // limit, so the wait is cut at 3.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        waitForSessions();
    });

    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) {
        workers.emplace_back([this] { d->io.run(); });
    }
    d->io.run();
    for (auto &worker : workers)
        worker.join();
}
