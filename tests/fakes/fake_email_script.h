#pragma once

#include "tests/fakes/scripted_http_server.h"

#include <QString>

#include <atomic>
#include <chrono>

namespace vk::test {

// The operator's e-mail script for reset codes, on loopback. Its address carries a
// query of its own ("?key=k1"), which a GET retry must drop.
class FakeEmailScript {
public:
    enum class Behaviour {
        accept,           // 200
        rejectPost,       // POST 405, GET 200
        relativeRedirect, // POST 302 to "next.php", which answers 200 to GET
        repeatPost,       // POST 307 to /mail/again.php, which answers 200 to POST
        foreignRedirect,  // 302 to a plain-http host that is not loopback
        longError,        // 500 with a 300-character body that echoes the code
        emptyError,       // 500 with an empty body
        noAnswer,         // answers only after `silence`
    };

    FakeEmailScript();

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    std::chrono::milliseconds silence{3000};

    QString url() const; // the script's address with its own query
    ScriptedHttpServer &server() { return m_server; }
    // The code of the last request that carried one, from its form or its query.
    QString lastCode() const;

private:
    ScriptedReply answer(const SeenRequest &request, const QString &step);

    ScriptedHttpServer m_server;
    std::atomic<Behaviour> m_behaviour{Behaviour::accept};
};

} // namespace vk::test
