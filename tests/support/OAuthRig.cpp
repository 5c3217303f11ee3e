#include "tests/support/OAuthRig.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CommandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// Runs node with the script and arguments in its own process group, output to outputFile.
pid_t StartNode(const std::string& script, const std::vector<std::string>& arguments,
                const fs::path& outputFile, bool dieWithTest) {
    std::vector<std::string> commandLine = {"/usr/bin/node", (OAuthRigFolder() / script).string()};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : commandLine)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (dieWithTest)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        FILE* output = fopen(outputFile.c_str(), "a");
        if (output) {
            dup2(fileno(output), STDOUT_FILENO);
            dup2(fileno(output), STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

fs::path OAuthRigFolder() {
    static const fs::path folder = [] {
        const fs::path source = fs::path(BG_SOURCE_DIR) / "tests/support/oauth";
        const fs::path installed = CommandOutput("'" + (source / "install.sh").string() + "'");
        if (installed.empty() || !fs::exists(installed / "node_modules"))
            throw std::runtime_error("the sign-in rig's Node packages could not be installed");
        // ES modules resolve their imports from their own real folder: the scripts go beside
        // node_modules.
        for (const char* script : {"authorization-server.mjs", "browser.mjs"})
            fs::copy_file(source / script, installed / script, fs::copy_options::overwrite_existing);
        return installed;
    }();
    return folder;
}

bool AuthorizationServer::Available() {
    return fs::exists("/usr/bin/node") && fs::exists("/usr/bin/chromium") &&
           !CommandOutput("command -v npm").empty();
}

AuthorizationServer::AuthorizationServer(int accessTokenSeconds) {
    const TestCertificates& certificates = TestCertificates::Get();
    const fs::path output = folder_.Path() / "server.out";
    pid_ = StartNode("authorization-server.mjs",
                     {"--cert", certificates.good.chain.string(), "--key", certificates.good.key.string(),
                      "--events", (folder_.Path() / "events").string(), "--access-ttl",
                      std::to_string(accessTokenSeconds)},
                     output, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadAll(output);
        const size_t ready = text.find("READY ");
        if (ready != std::string::npos && text.find('\n', ready) != std::string::npos) {
            port_ = static_cast<uint16_t>(std::stoi(text.substr(ready + 6)));
            return;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("authorization server did not start:\n" + ReadAll(output));
}

AuthorizationServer::~AuthorizationServer() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

OAuthClient AuthorizationServer::Client() const {
    OAuthClient client;
    client.Provider.AuthorizeUrl = Base() + "/auth";
    client.Provider.TokenUrl = Base() + "/token";
    client.Provider.Scope = "pop3";
    client.ClientId = "brevgluggen-test";
    return client;
}

std::string AuthorizationServer::IntrospectionUrl() const {
    return "https://dovecot:dovecot-secret@127.0.0.1:" + std::to_string(port_) + "/token/introspection";
}

int AuthorizationServer::Grants(const std::string& grantType, const std::string& outcome) const {
    std::istringstream events(ReadAll(folder_.Path() / "events"));
    const std::string wanted = "grant " + grantType + " " + outcome;
    int count = 0;
    for (std::string line; std::getline(events, line);)
        count += line == wanted;
    return count;
}

void OpenInTestBrowser(const std::string& url, const fs::path& resultFile, bool cancel) {
    setenv("BG_BROWSER_RESULT", resultFile.c_str(), 1);
    if (cancel)
        setenv("BG_BROWSER_CANCEL", "1", 1);
    else
        unsetenv("BG_BROWSER_CANCEL");
    const pid_t pid = StartNode("browser.mjs", {url}, resultFile.string() + ".out", true);
    // Reaped by a thread of its own: the test goes on while the browser signs in.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

std::string AwaitTestBrowser(const fs::path& resultFile, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ReadAll(resultFile);
        if (!text.empty() && text.back() == '\n')
            return text.substr(0, text.size() - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}
