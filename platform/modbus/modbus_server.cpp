// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus TCP server: one thread, one poll() over the listening socket, a wake-up pipe and
// every client, all of them non-blocking. Frames are cut here (MBAP header, 260-byte ADU at
// most) and their PDUs answered from the image the program published, read-only. The thread
// sleeps only in poll(), never on a client, so a stop takes at most one poll's time-out.
//
// Not libmodbus's server side: its modbus_receive() reads one whole frame from one socket,
// waiting for the rest of a split request up to its time-outs, which would hold every other
// client meanwhile; and its modbus_reply() writes the answer blocking.
#include "modbus_server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum : std::uint8_t { kIllegalFunction = 1, kIllegalAddress = 2, kIllegalValue = 3 };

constexpr std::size_t kHeader = 7;                 // MBAP: transaction, protocol, length, unit
constexpr std::size_t kMaxLength = 254;            // the length field: unit id and a PDU of at most 253
constexpr std::size_t kReadBound = 2 * (kHeader + kMaxLength - 1);  // unread input held per client [bytes]
constexpr std::size_t kWriteBound = 16 * 1024;     // unsent answers per client: no more is read meanwhile
constexpr int kPollMs = 200;                       // the loop's longest sleep [ms]

std::mutex imageLock;
std::shared_ptr<const ModbusImage> current = std::make_shared<ModbusImage>();  // under imageLock
std::atomic<int> clientCount{0};
std::atomic<long long> errorCount{0};
std::atomic<long long> badFrameCount{0};

std::vector<std::uint8_t> exception(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The host's address as a client's: an IPv4 client of a dual-stack socket as IPv4.
QHostAddress plain(const QHostAddress& a) {
    bool v4 = false;
    quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : a;
}

std::string address_text(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    return plain(QHostAddress(QString::fromLatin1(text))).toString().toStdString();
}

long long now_ms() { return ModbusNowMs(); }

struct Client {
    int fd = -1;
    std::string address;
    std::string in;   // bytes of a request not yet complete
    std::string out;  // answers not yet sent
    long long lastAskedMs = 0;  // a complete request, or the connection [ModbusNowMs]
};

struct Server {
    ModbusOptions options;
    ModbusNotice notice = nullptr;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::vector<Client> clients;
    std::thread thread;
};

std::unique_ptr<Server> server;  // the program's thread starts and stops it

// Told on the program's thread, where the event log is written.
void tell(const Server& s, const char* kind, const std::string& address, const char* why) {
    if (!s.notice || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [notice = s.notice, kind = std::string(kind), address, why = std::string(why)] {
            notice(kind.c_str(), address.c_str(), why.c_str());
        },
        Qt::QueuedConnection);
}

void drop(Server& s, std::size_t i) {
    ::close(s.clients[i].fd);
    s.clients.erase(s.clients.begin() + static_cast<std::ptrdiff_t>(i));
    clientCount = static_cast<int>(s.clients.size());
}

void accept_clients(Server& s) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = ::accept4(s.listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // none left (EAGAIN), or one that went away meanwhile
        const std::string address = address_text(peer);
        // The allow list before any byte is read.
        if (!ModbusAllowed(s.options.allow, address)) {
            ::close(fd);
            tell(s, "modbus-refused", address, "not in allow");
            continue;
        }
        // Full: the client that asked nothing for longest makes room, so idle holders never
        // keep a PLC out.
        if (static_cast<int>(s.clients.size()) >= s.options.maxClients) {
            auto idlest = std::min_element(s.clients.begin(), s.clients.end(), [](const Client& a, const Client& b) {
                return a.lastAskedMs < b.lastAskedMs;
            });
            if (idlest == s.clients.end()) {
                ::close(fd);
                tell(s, "modbus-refused", address, "max_clients reached");
                continue;
            }
            tell(s, "modbus-idle", idlest->address, "max_clients reached: the longest idle closed for a new client");
            drop(s, static_cast<std::size_t>(idlest - s.clients.begin()));
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each answer out at once
        s.clients.push_back({fd, address, {}, {}, now_ms()});
        clientCount = static_cast<int>(s.clients.size());
    }
}

// Reads what the client sent and answers its complete requests; false when it is to go.
bool serve_client(Server& s, Client& c) {
    char buffer[kReadBound];
    std::size_t room = kReadBound - c.in.size();
    ssize_t n = ::recv(c.fd, buffer, room, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.in.append(buffer, static_cast<std::size_t>(n));
    std::shared_ptr<const ModbusImage> image;
    {
        std::lock_guard<std::mutex> lock(imageLock);
        image = current;
    }
    int answered = ModbusServeBytes(*image, c.in, c.out);
    if (answered < 0) {
        ++badFrameCount;
        tell(s, "modbus-bad-frame", c.address, "no Modbus TCP request: the connection closed");
        return false;
    }
    if (answered > 0) c.lastAskedMs = now_ms();
    return true;
}

bool send_answers(Client& c) {
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.out.erase(0, static_cast<std::size_t>(n));
    return true;
}

void run(Server& s) {
    std::vector<pollfd> fds;
    while (!s.stopping) {
        fds.clear();
        fds.push_back({s.wake[0], POLLIN, 0});
        fds.push_back({s.listenFd, POLLIN, 0});
        for (const Client& c : s.clients) {
            short events = 0;
            // Unsent answers beyond their bound: nothing more is read until the client reads.
            if (c.out.size() < kWriteBound) events |= POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        int timeout = kPollMs;
        const long long now = now_ms();
        if (s.options.idleTimeout > 0)
            for (const Client& c : s.clients)
                timeout = static_cast<int>(std::clamp(c.lastAskedMs + s.options.idleTimeout * 1000LL - now, 0LL,
                                                      static_cast<long long>(timeout)));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char drain[64];
            while (::read(s.wake[0], drain, sizeof drain) > 0) {
            }
        }
        // Clients first (the vector's order is the fds' order), then the new ones.
        for (std::size_t i = s.clients.size(); i-- > 0;) {
            Client& c = s.clients[i];
            const short r = fds[i + 2].revents;
            bool keep = true;
            if (r & (POLLERR | POLLNVAL)) keep = false;
            if (keep && (r & (POLLIN | POLLHUP))) keep = serve_client(s, c);
            if (keep && !c.out.empty()) keep = send_answers(c);  // writable, or answered just now
            if (keep && s.options.idleTimeout > 0 && now_ms() - c.lastAskedMs >= s.options.idleTimeout * 1000LL) {
                tell(s, "modbus-idle", c.address, "asked nothing for idle_timeout_s: the connection closed");
                keep = false;
            }
            if (!keep) drop(s, i);
        }
        if (fds[1].revents & POLLIN) accept_clients(s);
    }
    for (Client& c : s.clients) ::close(c.fd);
    s.clients.clear();
    clientCount = 0;
}

// A listening, non-blocking socket on `listen`:`port`; -1 with the reason.
int listen_on(const ModbusOptions& o, std::string* why) {
    sockaddr_storage a{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (inet_pton(AF_INET, o.listen.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(o.port));
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, o.listen.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(o.port));
        size = sizeof *v6;
    } else {
        *why = o.listen + " is no address";
        return -1;
    }
    int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd, 16) != 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<std::uint8_t> ModbusAnswer(const ModbusImage& image, const std::vector<std::uint8_t>& pdu) {
    if (pdu.empty()) return exception(0, kIllegalFunction);
    const std::uint8_t function = pdu[0];
    const bool registers = function == 0x03 || function == 0x04;
    if (!registers && function != 0x02) return exception(function, kIllegalFunction);  // writes and the rest
    if (pdu.size() != 5) return exception(function, kIllegalValue);  // a length wrong for the function
    const std::size_t first = word(&pdu[1]), count = word(&pdu[3]);
    const std::size_t size = registers ? image.registers.size() : image.inputs.size();
    if (count < 1 || count > (registers ? 125u : 2000u)) return exception(function, kIllegalValue);
    if (first + count > size) return exception(function, kIllegalAddress);
    std::vector<std::uint8_t> r = {function};
    if (registers) {
        r.push_back(static_cast<std::uint8_t>(count * 2));
        for (std::size_t a = first; a < first + count; ++a) {
            std::uint16_t v = image.registers[a];
            if (static_cast<int>(a) == image.ageAddress) {
                long long tenths = image.ageFromMs < 0 ? 65535 : (ModbusNowMs() - image.ageFromMs) / 100;
                v = static_cast<std::uint16_t>(std::clamp(tenths, 0LL, 65535LL));
            }
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    } else {
        r.push_back(static_cast<std::uint8_t>((count + 7) / 8));
        for (std::size_t i = 0; i < count; i += 8) {
            std::uint8_t b = 0;
            for (std::size_t k = 0; k < 8 && i + k < count; ++k)
                if (image.inputs[first + i + k]) b = static_cast<std::uint8_t>(b | 1u << k);
            r.push_back(b);
        }
    }
    return r;
}

int ModbusServeBytes(const ModbusImage& image, std::string& input, std::string& output) {
    int answered = 0;
    std::size_t at = 0;  // the requests taken are cut from the input once, at the end
    while (input.size() - at >= kHeader) {
        const auto* h = reinterpret_cast<const std::uint8_t*>(input.data() + at);
        const std::size_t length = word(h + 4);
        if (word(h + 2) != 0 || length < 2 || length > kMaxLength) return -1;
        if (input.size() - at < 6 + length) break;  // the rest has not come yet
        std::vector<std::uint8_t> pdu(h + kHeader, h + 6 + length);
        std::vector<std::uint8_t> r = ModbusAnswer(image, pdu);
        if (r[0] & 0x80) ++errorCount;
        // The transaction and the unit id echoed, the length that of the unit id and answer.
        const std::size_t answerLength = r.size() + 1;
        const char head[kHeader] = {static_cast<char>(h[0]), static_cast<char>(h[1]), 0, 0,
                                    static_cast<char>(answerLength >> 8), static_cast<char>(answerLength & 0xFF),
                                    static_cast<char>(h[6])};
        output.append(head, kHeader);
        output.append(reinterpret_cast<const char*>(r.data()), r.size());
        at += 6 + length;
        ++answered;
    }
    input.erase(0, at);
    return answered;
}

bool ModbusAllowed(const std::vector<std::string>& allow, const std::string& address) {
    if (allow.empty()) return true;
    QHostAddress a = plain(QHostAddress(QString::fromStdString(address)));
    if (a.isNull()) return false;
    for (const std::string& entry : allow) {
        QString e = QString::fromStdString(entry).trimmed();
        if (e.contains('/')) {
            auto subnet = QHostAddress::parseSubnet(e);
            if (subnet.second >= 0 && a.isInSubnet(subnet)) return true;
        } else if (plain(QHostAddress(e)) == a) {
            return true;
        }
    }
    return false;
}

std::string ModbusAllowProblem(const std::vector<std::string>& allow) {
    for (const std::string& entry : allow) {
        QString e = QString::fromStdString(entry).trimmed();
        bool ok = e.contains('/') ? QHostAddress::parseSubnet(e).second >= 0 : !QHostAddress(e).isNull();
        if (!ok) return entry;
    }
    return "";
}

long long ModbusNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ModbusPublish(const ModbusImage& image) {
    auto copy = std::make_shared<const ModbusImage>(image);
    std::lock_guard<std::mutex> lock(imageLock);
    current = std::move(copy);
}

bool ModbusStart(const ModbusOptions& options, std::string* why, ModbusNotice notice) {
    ModbusStop();
    std::string reason;
    int fd = listen_on(options, &reason);
    if (fd < 0) {
        if (why) *why = reason;
        return false;
    }
    auto s = std::make_unique<Server>();
    s->options = options;
    s->notice = notice;
    s->listenFd = fd;
    if (::pipe2(s->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (why) *why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    Server* raw = s.get();
    s->thread = std::thread([raw] { run(*raw); });
    server = std::move(s);
    return true;
}

void ModbusStop() {
    if (!server) return;
    server->stopping = true;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(server->wake[1], &byte, 1);
    server->thread.join();
    ::close(server->listenFd);
    ::close(server->wake[0]);
    ::close(server->wake[1]);
    server.reset();
    clientCount = 0;
}

bool ModbusRunning() { return server != nullptr; }

int ModbusClients() { return clientCount.load(); }

long long ModbusErrors() { return errorCount.load() + badFrameCount.load(); }
