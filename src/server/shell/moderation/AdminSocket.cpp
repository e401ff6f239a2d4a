/*
 * Takes one-line admin commands over a local stream socket. open checks the folder, clears a
 * leftover socket file, binds, narrows the file's mode and listens; close undoes what open made.
 * Each connection becomes a Client kept alive by its own handlers: its uid is checked, one line is
 * read, and run_ answers through a callback, which may also be called later. adminRequest is the
 * other end, a blocking call that sends one command and returns the reply.
 */
#include "shell/moderation/AdminSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

namespace server {

namespace {

using Local = asio::local::stream_protocol;
constexpr std::size_t kMaxLine = 1024;
// Covers reading the line, running the command and writing the reply, as the timer is cancelled
// only after the write.
constexpr auto kClientTime = std::chrono::seconds(5);

// Its own folder, made 0700 when missing; an existing one must be a real folder of this user
// (under /tmp somebody else could have made it first).
bool safeFolder(const std::filesystem::path& folder, std::string& why, bool& made) {
    made = false;
    if (folder.empty()) {
        return true;
    }
    // Making it first and looking afterwards leaves no gap between a test and the making. made
    // tells close that the folder is this server's to remove.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        made = true;
    } else if (errno != EEXIST) {
        why = "cannot make " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is turned down as well.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder.string() + " is not a folder";
        return false;
    }
    // 0022 are the write bits of group and others: 0755 passes, 0775 leaves 0020 and is refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
        why = folder.string() + " belongs to another user or is open to others";
        return false;
    }
    return true;
}

// The uid of the peer, or -1 when the kernel does not say.
long peerUid(Local::socket& s) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(s.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        return -1;
    }
    return static_cast<long>(cred.uid);
}

struct Client : std::enable_shared_from_this<Client> {
    Client(Local::socket s, asio::io_context& loop) : socket(std::move(s)), timer(loop) {}
    Local::socket socket;
    asio::steady_timer timer;
    std::string in;
    std::string out;

    // The text is kept in out because the write goes on after this returns. Closing the socket
    // afterwards is also what tells adminRequest that the reply is complete.
    void reply(std::string text) {
        out = std::move(text);
        asio::async_write(socket, asio::buffer(out),
                          [self = shared_from_this()](const asio::error_code&, std::size_t) {
                              asio::error_code ignored;
                              self->socket.shutdown(Local::socket::shutdown_both, ignored);
                              self->socket.close(ignored);
                              self->timer.cancel();
                          });
    }
};

} // namespace

AdminSocket::AdminSocket(asio::io_context& loop, std::string path, Run run, Log log)
    : listener_(loop), path_(std::move(path)), run_(std::move(run)), log_(std::move(log)) {}

AdminSocket::~AdminSocket() {
    close();
}

bool AdminSocket::open() {
    if (path_.empty()) {
        return false;
    }
    std::string why;
    if (!safeFolder(std::filesystem::path(path_).parent_path(), why, madeFolder_)) {
        log_(LogPriority::error, "no admin socket: " + why);
        return false;
    }
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        // Keeps the unlink below from deleting an ordinary file that a mistyped path names.
        if (!S_ISSOCK(st.st_mode)) {
            log_(LogPriority::error, "no admin socket: " + path_ + " is there and is no socket");
            return false;
        }
        // Left by a server that has gone, or held by one still running.
        Local::socket probe(listener_.executor());
        asio::error_code ec;
        // A socket file outlives its server, so only a connect tells the two cases apart: if it
        // succeeds, someone is listening; if not, the file is removed, or bind would fail on it.
        probe.connect(Local::endpoint(path_), ec);
        if (!ec) {
            log_(LogPriority::error, "no admin socket: another server answers on " + path_);
            return false;
        }
        ::unlink(path_.c_str());
    }
    asio::error_code ec;
    listener_.bind(Local::endpoint(path_), ec);
    if (!ec) {
        // Set as soon as bind has made the file, so that a failing chmod or listen still has close
        // remove it.
        owned_ = true;
        // Done before listen: until then connects are refused, so nobody gets in under the wider
        // mode bind may have left.
        if (::chmod(path_.c_str(), 0600) != 0) {
            ec.assign(errno, asio::system_category());
        }
    }
    if (!ec) {
        listener_.listen(ec);
    }
    if (ec) {
        log_(LogPriority::error, "no admin socket at " + path_ + ": " + ec.message());
        close();
        return false;
    }
    log_(LogPriority::info, "admin socket on " + path_);
    listener_.start([this](Local::socket socket) { serve(std::move(socket)); });
    return true;
}

void AdminSocket::close() {
    listener_.close();
    // Either flag is enough, as open can fail after making the folder but before binding. Both are
    // cleared at the end, so the destructor's second call leaves alone whatever another server has
    // put there since.
    if (owned_ || madeFolder_) {
        if (owned_) {
            ::unlink(path_.c_str());
        }
        // Only when empty: another server's socket in it keeps it. Also when another server
        // made it and has gone since.
        ::rmdir(std::filesystem::path(path_).parent_path().c_str());
        owned_ = false;
        madeFolder_ = false;
    }
}

void AdminSocket::serve(Local::socket socket) {
    // This cast holds because the listener was built on an io_context.
    auto& loop = static_cast<asio::io_context&>(listener_.executor().context());
    auto c = std::make_shared<Client>(std::move(socket), loop);
    const long uid = peerUid(c->socket);
    // Root and this server's own user pass. An unknown peer, -1, matches neither and is refused.
    if (uid != 0 && uid != static_cast<long>(::getuid())) {
        log_(LogPriority::warning, "admin: refused a command from uid " + std::to_string(uid));
        c->reply("error: not allowed\n");
        return;
    }
    c->timer.expires_after(kClientTime);
    c->timer.async_wait([c](const asio::error_code& e) {
        if (!e) {
            asio::error_code ignored;
            c->socket.close(ignored);
        }
    });
    asio::async_read_until(
        c->socket, asio::dynamic_buffer(c->in, kMaxLine), '\n',
        [this, c, uid](const asio::error_code& error, std::size_t n) {
            if (error) {
                // Reached when the line is too long or the peer stops sending before a newline.
                // After the timer has closed the socket there is nobody left to answer.
                if (error != asio::error::operation_aborted && c->socket.is_open()) {
                    c->reply("error: one command line, ended by a newline, of at most " +
                             std::to_string(kMaxLine) + " bytes\n");
                }
                return;
            }
            try {
                // The callback holds the client, so the connection stays until the command has
                // replied or the timer closes it.
                run_(c->in.substr(0, n - 1), static_cast<unsigned>(uid),
                     [c](const std::string& reply) { c->reply(reply); });
            } catch (const std::exception& e) {
                c->reply(std::string("error: ") + e.what() + "\n");
            }
        });
}

std::string adminRequest(const std::string& path, const std::string& line) {
    asio::io_context loop;
    Local::socket s(loop);
    s.connect(Local::endpoint(path));
    asio::write(s, asio::buffer(line + "\n"));
    std::string reply;
    asio::error_code ec;
    asio::read(s, asio::dynamic_buffer(reply), ec);
    // End of file is the normal end of a reply, since the server closes after writing. Other
    // errors are thrown, as are those of connect and write.
    if (ec && ec != asio::error::eof) {
        throw std::system_error(ec);
    }
    return reply;
}

} // namespace server
