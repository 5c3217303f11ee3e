#pragma once
// Real POP3 servers on loopback for tests and benchmarks: each instance runs privately in a
// fresh temporary folder on a free port of 127.0.0.1, with one user and a maildir the test
// fills. Nothing system-wide is started or touched, and port 110 is never used. The servers
// must be started as root (they switch to their own users); Available() says whether they can
// run here. Under Windows (Wine) the same servers run in a Linux helper program that the test
// starts and drives over loopback (Pop3RealServersFromWindows.cpp).
//
//     DovecotServer server;
//     server.FillMailbox(3);
//     RawPop3MessageCount(server.Port(), server.UserName(), server.Password()); // 3

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestSockets.h"

class RealPop3Server {
public:
    virtual ~RealPop3Server();
    RealPop3Server(const RealPop3Server&) = delete;
    RealPop3Server& operator=(const RealPop3Server&) = delete;

    uint16_t Port() const { return port_; }
    // The login name and password of the mailbox's one user.
    virtual std::string UserName() const = 0;
    std::string Password() const { return "secret"; }
    const std::filesystem::path& Folder() const;

    // Empties the mailbox and puts `count` new messages into it.
    void FillMailbox(int count);
    // Drops one more new message into the mailbox.
    void AddMessage();
    // Moves `count` new messages to the seen ones (cur/, flag S).
    void MarkSeen(int count);
    // Kills the server's whole process group at once and waits for it; the folder is kept
    // until destruction (so its log can be read). Safe to call twice.
    void Stop();
    bool Running() const;

protected:
#ifdef _WIN32
    // Starts the helper ("dovecot" or "mailutils", then its flags) and waits for its server.
    explicit RealPop3Server(const std::vector<std::string>& helperArguments);
    uint16_t HelperTlsPort() const {
        return tlsPort_;
    }
    // A further port that some kinds report after the folder (the authorization server's).
    uint16_t HelperExtraPort() const {
        return extraPort_;
    }
    // Sends one command line to the helper and waits for its "ok".
    void Command(const std::string& line);

private:
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    uint16_t extraPort_ = 0;
    std::filesystem::path folder_;
    TestSocket control_ = NoTestSocket;
    bool running_ = false;
};
#else
    // Creates the temporary folder with the user's home; `name` labels the folder.
    explicit RealPop3Server(const std::string& name);
    // Folder of the mailbox (holding new/, cur/ and tmp/).
    virtual std::filesystem::path Maildir() const = 0;
    // Writes the server's configuration for Port() and returns the command line to start it.
    virtual std::vector<std::string> Configure() = 0;
    // Picks a free port, configures and starts the server until it greets; a few tries.
    void Start();
    std::filesystem::path Home() const {
        return Folder() / "home";
    }
    // What the server's greeting begins with.
    virtual const char* GreetingPrefix() const {
        return "+OK";
    }
    // The user id and group id the mailbox belongs to.
    static uid_t MailUid();
    static gid_t MailGid();

private:
    bool Launch(const std::vector<std::string>& commandLine);
    bool WaitUntilGreeting(int limitMs) const;
    void WriteMessage();

    TemporaryFolder folder_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    int messagesWritten_ = 0;
};
#endif

// A private Dovecot instance (passwd-file user, maildir, no delay after a failed login).
class DovecotServer : public RealPop3Server {
public:
    struct Options {
        // Keeps login and session processes alive between connections, for benchmarks (and
        // for TLS resumption, which needs the same login process to see the client again).
        bool keepLoginProcesses = false;
        // TLS with the test certificates: STLS on Port(), implicit TLS on TlsPort(), both on
        // 127.0.0.1 (the good certificate, for the address only), 127.0.0.2 (the expired one)
        // and 127.0.0.3 (the one of an unknown authority).
        bool tls = false;
        // IMAP instead of POP3 (the same ports), with a second user, SpecialUserName.
        bool imap = false;
        // Also signs in with OAuth 2.0 bearer tokens made by SignedToken, which Dovecot validates
        // itself (signature, lifetime) without asking anyone; with TLS.
        bool signedTokens = false;
    };
    DovecotServer() : DovecotServer(Options{}) {}
    explicit DovecotServer(Options options);
    // Also signs in with OAuth 2.0 bearer tokens (XOAUTH2, OAUTHBEARER), each checked at the
    // introspection address ("https://id:secret@127.0.0.1:port/token/introspection", trusted
    // through the test authority); with TLS.
    DovecotServer(Options options, std::string oauth2IntrospectionUrl);
    // A bearer token for the user, signed (HS256) with the key of Options::signedTokens.
    static std::string SignedToken(const std::string& user, int lifetimeSeconds = 3600);
    // Whether Dovecot is installed and may be started (root) here.
    static bool Available();
    std::string UserName() const override { return "u"; }
    // A second user with the same mailbox whose name and password hold a double quote, a
    // backslash and a non-ASCII letter (UTF-8), with Options::imap.
    static constexpr const char* SpecialUserName = "k\xc3\xa5\"l\\le";
    static constexpr const char* SpecialPassword = "p\"a\\s\xc3\xa5";
    // A user whose name and password hold letters beyond ASCII (UTF-8), and the password a
    // double quote and a backslash too; the same mailbox.
    static constexpr const char* Utf8UserName = "\xc3\xa5sa";
    static constexpr const char* Utf8Password = "k\xc3\xa5\"l\\le";
    // The implicit-TLS port (with Options::tls).
    uint16_t TlsPort() const { return tlsPort_; }

#ifndef _WIN32
private:
    std::filesystem::path Maildir() const override {
        return Home() / "Maildir";
    }
    std::vector<std::string> Configure() override;
    std::string Addresses() const;
    std::string TlsSettings() const;
    std::string PassDb() const;
    std::string TokenValidation() const;
    std::string Listeners() const;
    std::string Users() const;
    const char* GreetingPrefix() const override {
        return options_.imap ? "* OK" : "+OK";
    }

    Options options_;
    std::string oauth2IntrospectionUrl_;
#endif
    uint16_t tlsPort_ = 0;
};

// GNU mailutils pop3d: greets with a time stamp and answers CAPA its own way. Its user is a
// virtual-domain user, so the login name carries a domain.
class MailutilsPop3Server : public RealPop3Server {
public:
    MailutilsPop3Server();
    // Whether mailutils pop3d is installed and may be started (root) here.
    static bool Available();
    std::string UserName() const override { return "u@bg.test"; }

#ifndef _WIN32
private:
    std::filesystem::path Maildir() const override {
        return Home() / "INBOX";
    }
    std::vector<std::string> Configure() override;
#endif
};

// GNU mailutils imap4d: IMAP on Port() (STARTTLS offered) and TLS from the first byte on
// TlsPort(), both with the good test certificate for 127.0.0.1; a virtual-domain user.
class MailutilsImapServer : public RealPop3Server {
public:
    MailutilsImapServer();
    // Whether mailutils imap4d is installed and may be started (root) here.
    static bool Available();
    std::string UserName() const override { return "u@bg.test"; }
    uint16_t TlsPort() const { return tlsPort_; }

#ifndef _WIN32
private:
    std::filesystem::path Maildir() const override {
        return Home() / "INBOX";
    }
    std::vector<std::string> Configure() override;
    const char* GreetingPrefix() const override {
        return "* OK";
    }
#endif
    uint16_t tlsPort_ = 0;
};

#ifdef _WIN32
// Runs the Linux helper with the arguments and returns the line it writes into the ready file
// when done (see Pop3RealServersFromWindows.cpp).
std::string RunRealPop3ServerHelper(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& readyFile);
// The Linux path of a file under Wine.
std::string LinuxPathOfWindowsPath(const std::filesystem::path& path);
#endif

// One kind of real server, for tests that run against each kind in turn.
struct RealPop3ServerKind {
    const char* name;
    bool (*available)();
    std::unique_ptr<RealPop3Server> (*start)();
};
// Dovecot and mailutils pop3d, in that order.
inline const RealPop3ServerKind kRealPop3ServerKinds[2] = {
    {"Dovecot", &DovecotServer::Available,
     []() -> std::unique_ptr<RealPop3Server> { return std::make_unique<DovecotServer>(); }},
    {"Mailutils", &MailutilsPop3Server::Available,
     []() -> std::unique_ptr<RealPop3Server> { return std::make_unique<MailutilsPop3Server>(); }},
};
// Names the kind in test output (the parameter printer of GoogleTest).
inline void PrintTo(const RealPop3ServerKind& kind, std::ostream* out) {
    *out << kind.name;
}
