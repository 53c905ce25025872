/*
 * Talks to the session manager over one UDP socket and turns its messages into flags and strings
 * in requests_, which the main loop reads, acts on and clears. start resolves the manager's
 * addresses before it opens the socket and announces the program, so that later messages can be
 * checked against them. receive runs onMessage for what has arrived; the answers leave through the
 * same socket.
 */
#include "LiveSession.h"

#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every numeric address host stands for, so that a message's source can be matched to it.
std::vector<std::string> numericAddresses(const char* host) {
    std::vector<std::string> found;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &list) != 0) return found;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0)
            found.emplace_back(text);
    }
    freeaddrinfo(list);
    return found;
}

// An IPv4 address as IPv6 shows it.
std::string withoutMappedPrefix(std::string host) {
    // A socket that takes both families shows an IPv4 sender with this prefix, so fromManager
    // strips it from both sides before comparing.
    if (host.rfind("::ffff:", 0) == 0) host.erase(0, 7);
    return host;
}

} // namespace

LiveSession::~LiveSession() {
    if (manager_) lo_address_free(manager_);
    if (server_) lo_server_free(server_);
}

bool LiveSession::start(const std::string& url, const std::string& executable, std::string& error) {
    manager_ = lo_address_new_from_url(url.c_str());
    if (!manager_ || lo_address_get_protocol(manager_) != LO_UDP) {
        error = "NSM_URL " + url + ": not a session manager's OSC address over UDP";
        return false;
    }
    const char* port = lo_address_get_port(manager_);
    managerPort_ = port ? port : "";
    managerHosts_ = numericAddresses(lo_address_get_hostname(manager_));
    if (managerPort_.empty() || managerHosts_.empty()) {
        error = "NSM_URL " + url + ": cannot find that host";
        return false;
    }
    // With no port given, liblo picks a free one. The empty handler drops liblo's own error
    // reports; a failure here shows as null.
    server_ = lo_server_new(nullptr, [](int, const char*, const char*) {});
    if (!server_) {
        error = "cannot open a socket for the session manager";
        return false;
    }
    lo_server_add_method(server_, nullptr, nullptr, &LiveSession::onMessage, this);
    // Sent from server_ and not from a passing socket, so that the manager's answers come back to
    // the port receive reads.
    if (lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/nsm/server/announce", "sssiii",
                     "KSW Swirlgate", ":optional-gui:", executable.c_str(), 1, 2,
                     static_cast<int>(getpid())) < 0) {
        error = "NSM_URL " + url + ": cannot reach the session manager";
        return false;
    }
    return true;
}

int LiveSession::fd() const {
    // poll skips a negative descriptor, so the main loop can list this one even without a session.
    return server_ ? lo_server_get_socket_fd(server_) : -1;
}

void LiveSession::receive() {
    if (!server_) return;
    while (lo_server_recv_noblock(server_, 0) > 0) {
    }
}

bool LiveSession::fromManager(lo_message message) const {
    lo_address source = lo_message_get_source(message);
    if (!source) return false;
    const char* host = lo_address_get_hostname(source);
    const char* port = lo_address_get_port(source);
    // Host and port must both match: another program on the manager's machine has the same host
    // but a different port.
    if (!host || !port || managerPort_ != port) return false;
    const std::string from = withoutMappedPrefix(host);
    for (const std::string& h : managerHosts_)
        if (withoutMappedPrefix(h) == from) return true;
    return false;
}

int LiveSession::onMessage(const char* path, const char* types, lo_arg** argv, int argc,
                           lo_message message, void* self) {
    auto& session = *static_cast<LiveSession*>(self);
    if (!session.fromManager(message)) {
        ++session.strangers_;
        return 0;
    }
    const std::string p = path ? path : "", t = types ? types : "";
    Requests& r = session.requests_;
    if (p == "/nsm/client/open" && t == "sss" && argc == 3) {
        // The strings are copied, as argv lasts only for this call. A second open before the main
        // loop looks replaces the first.
        r.open = true;
        r.path = &argv[0]->s;
        r.displayName = &argv[1]->s;
        r.clientId = &argv[2]->s;
    } else if (p == "/nsm/client/save") {
        r.save = true;
    } else if (p == "/nsm/client/show_optional_gui") {
        r.gui = 1;
    } else if (p == "/nsm/client/hide_optional_gui") {
        r.gui = 0;
    } else if (p == "/error" && t.size() >= 3 && t[0] == 's' && t[2] == 's' &&
               std::strcmp(&argv[0]->s, "/nsm/server/announce") == 0) {
        r.refused = &argv[2]->s;
        // The main program takes an empty refused as no refusal, so an error without text still
        // needs a word here.
        if (r.refused.empty()) r.refused = "refused";
    }
    return 0;
}

// The path in to names the request being answered, which tells the manager what the answer is for.
void LiveSession::reply(const char* to, bool ok, const std::string& message) {
    if (!server_) return;
    if (ok)
        lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/reply", "ss", to, message.c_str());
    else
        lo_send_from(manager_, server_, LO_TT_IMMEDIATE, "/error", "sis", to, -1, message.c_str());
}

void LiveSession::replyOpen(bool ok, const std::string& message) {
    reply("/nsm/client/open", ok, message);
}

void LiveSession::replySave(bool ok, const std::string& message) {
    reply("/nsm/client/save", ok, message);
}

void LiveSession::guiShown(bool shown) {
    if (!server_) return;
    lo_send_from(manager_, server_, LO_TT_IMMEDIATE,
                 shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden", "");
}
