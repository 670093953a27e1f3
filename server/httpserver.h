// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a route sees of a request: the method and path, the raw query, the scheme and host
// the client asked for ("http://localhost"), and the client's address.
struct Request
{
    std::string_view method;
    QString path;
    std::string_view query;
    QString origin;
    QString client;
    // The validators of a conditional request, as sent (empty when absent).
    std::string_view ifNoneMatch;
    std::string_view ifModifiedSince;
    std::string_view acceptEncoding;
};

// Bytes in a memory file, written once, so each answer that sends them hands the kernel the
// file's pages (sendfile) instead of copying them from here into the socket: that copy was a
// fifth of the server's time answering the page of 500 feeds.
class SentFile
{
public:
    explicit SentFile(std::string_view bytes);
    ~SentFile();
    SentFile(const SentFile &) = delete;
    SentFile &operator=(const SentFile &) = delete;

    int descriptor() const { return fd; } // -1 when none could be made
    std::size_t size() const { return length; }

private:
    int fd = -1;
    std::size_t length = 0;
};

struct Reply
{
    unsigned status = 200;
    std::string_view contentType = "text/plain; charset=utf-8";
    std::string_view allow = "GET, HEAD"; // sent with a 405
    std::shared_ptr<const std::string> body;
    // The same bytes as a file, sent from when the whole body goes out as it is.
    std::shared_ptr<const SentFile> file;
    // Offsets into the body, in order, where `inserted` goes (the asking host into a prebuilt
    // list's links): the answer is one gathered write of the body's pieces with it between
    // them, so the body is shared by every request, whatever host it names.
    std::shared_ptr<const std::vector<std::size_t>> places;
    std::string inserted;
    // Written after this pause (a client past its pace waits, and so sends less).
    std::chrono::milliseconds delay{0};
    // More header fields, by name.
    std::vector<std::pair<std::string_view, std::string>> headers;
};

Reply TextReply(unsigned status, const QString &line);

// The HTTP side of the directory: parses requests with Boost.Beast, hands each to one
// handler on one of a few threads, and writes a log line per request on stderr.
class HttpServer
{
public:
    // Takes the reply, from any thread, once per request.
    using Respond = std::function<void(Reply)>;
    // May answer at once or later (after the database); must answer.
    using Handler = std::function<void(const Request &, const Respond &)>;

    struct Limits
    {
        // Open connections in all and from one client address; past either, the one idle
        // the longest is closed to make room (or, with none idle, the new one).
        std::size_t connections = 4000;
        std::size_t perAddress = 2000;
    };

    HttpServer(Handler handler, Limits limits);
    ~HttpServer();

    // Binds each address (names are resolved; "localhost" gives 127.0.0.1 and ::1). When
    // optionalIpv6 is set, an IPv6 address the machine lacks is skipped with a warning.
    Result<> listen(const QStringList &addresses, quint16 port, bool optionalIpv6);
    // Serves until SIGTERM or SIGINT, then lets the open requests finish (for at most three
    // seconds) and returns.
    void run(int threads);

    struct Private; // the sessions reach it too

private:
    std::unique_ptr<Private> d;
};
