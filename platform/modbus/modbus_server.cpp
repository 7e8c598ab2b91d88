// SPDX-License-Identifier: GPL-3.0-or-later
// QModbusTcpServer on a thread of its own. Qt frames and unframes; the request's PDU is
// answered here from the image the program published, read-only.
#include "modbus_server.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QModbusTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

enum : std::uint8_t { kIllegalFunction = 1, kIllegalAddress = 2, kIllegalValue = 3 };

std::mutex imageLock;
ModbusImage current;  // under imageLock
std::atomic<int> clientCount{0};
std::atomic<long long> errorCount{0};

std::vector<std::uint8_t> exception(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

std::uint16_t word(const std::vector<std::uint8_t>& pdu, std::size_t at) {
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

// The host's address as a client's: an IPv4 client of a dual-stack socket as IPv4.
QHostAddress plain(const QHostAddress& a) {
    bool v4 = false;
    quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : a;
}

class Observer;

class Server : public QModbusTcpServer {
public:
    ModbusOptions options;
    void (*refused)(const char*, const char*) = nullptr;

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override {
        std::vector<std::uint8_t> pdu;
        pdu.push_back(static_cast<std::uint8_t>(request.functionCode()));
        const QByteArray data = request.data();
        pdu.insert(pdu.end(), data.begin(), data.end());
        ModbusImage image;
        {
            std::lock_guard<std::mutex> lock(imageLock);
            image = current;
        }
        std::vector<std::uint8_t> r = ModbusAnswer(image, pdu);
        if (r[0] & 0x80) {
            ++errorCount;
            return QModbusExceptionResponse(request.functionCode(), QModbusPdu::ExceptionCode(r[1]));
        }
        return QModbusResponse(request.functionCode(), QByteArray(reinterpret_cast<const char*>(r.data() + 1),
                                                                  static_cast<qsizetype>(r.size() - 1)));
    }
};

// Says who may connect: an address in `allow`, while fewer than `maxClients` are connected.
class Observer : public QModbusTcpConnectionObserver {
public:
    explicit Observer(Server* s) : server_(s) {}
    bool acceptNewConnection(QTcpSocket* client) override {
        const std::string address = plain(client->peerAddress()).toString().toStdString();
        const char* why = nullptr;
        if (!ModbusAllowed(server_->options.allow, address))
            why = "not in allow";
        else if (clientCount.load() >= server_->options.maxClients)
            why = "max_clients reached";
        if (!why) {
            ++clientCount;
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);  // each answer out at once
            // A device that is no gateway answers any unit id. Qt's server answers only its own
            // address: this runs before Qt reads each request (connected first), and makes the
            // request's unit id the server's address for it.
            QObject::connect(client, &QTcpSocket::readyRead, server_, [client, s = server_] {
                QByteArray head = client->peek(7);
                if (head.size() == 7) s->setServerAddress(static_cast<unsigned char>(head[6]));
            });
            return true;
        }
        if (auto tell = server_->refused)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [tell, address, why] { tell(address.c_str(), why); },
                                      Qt::QueuedConnection);
        return false;
    }

private:
    Server* server_;
};

QThread* thread = nullptr;
QObject* home = nullptr;  // lives on the server's thread: what runs there is invoked on it
QPointer<Server> server;

}  // namespace

std::vector<std::uint8_t> ModbusAnswer(const ModbusImage& image, const std::vector<std::uint8_t>& pdu) {
    if (pdu.empty()) return exception(0, kIllegalFunction);
    const std::uint8_t function = pdu[0];
    const bool registers = function == 0x03 || function == 0x04;
    if (!registers && function != 0x02) return exception(function, kIllegalFunction);  // writes and the rest
    if (pdu.size() != 5) return exception(function, kIllegalValue);
    const std::size_t first = word(pdu, 1), count = word(pdu, 3);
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
    std::lock_guard<std::mutex> lock(imageLock);
    current = image;
}

bool ModbusStart(const ModbusOptions& options, std::string* why, void (*refused)(const char*, const char*)) {
    ModbusStop();
    thread = new QThread;
    thread->setObjectName(QStringLiteral("modbus"));
    thread->start();
    home = new QObject;
    home->moveToThread(thread);
    bool ok = false;
    QString error;
    // Made, configured and connected on its own thread, where it lives until stopped.
    QMetaObject::invokeMethod(
        home,
        [&] {
            auto* s = new Server;
            s->options = options;
            s->refused = refused;
            s->installConnectionObserver(new Observer(s));  // the server owns it
            s->setConnectionParameter(QModbusDevice::NetworkAddressParameter, QString::fromStdString(options.listen));
            s->setConnectionParameter(QModbusDevice::NetworkPortParameter, options.port);
            QObject::connect(s, &QModbusTcpServer::modbusClientDisconnected, s, [](QTcpSocket*) { --clientCount; });
            ok = s->connectDevice();
            if (!ok) {
                error = s->errorString();
                delete s;
                return;
            }
            server = s;
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        if (why) *why = error.isEmpty() ? std::string("the server did not start") : error.toStdString();
        ModbusStop();
    }
    return ok;
}

void ModbusStop() {
    if (!thread) return;
    QMetaObject::invokeMethod(
        home,
        [] {
            if (server) {
                server->disconnectDevice();
                delete server.data();
            }
            // The clients' sockets Qt let go with deleteLater: gone before the loop ends.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete home;  // its thread has ended
    home = nullptr;
    delete thread;
    thread = nullptr;
    clientCount = 0;
}

bool ModbusRunning() { return thread && server; }

int ModbusClients() { return clientCount.load(); }

long long ModbusErrors() { return errorCount.load(); }
