#pragma once

#include <QString>

#include <functional>

// The steps of a database call where a test can make the client fail, to see that every failure
// is reported as one and none is taken for an answer. Nothing happens at them unless a test
// installed a hook.
namespace faultpoint {

// Committed: right after a commit went through, where its answer can still be lost on the way.
enum class Step { Attach, Prepare, Execute, Fetch, TableCheck, Committed };

// Called on the connection's thread at each step, with the statement's text (the database's name
// when attaching); it may throw, or fault the server, as the client would meet it.
using Hook = std::function<void(Step step, const QString &text)>;
void install(Hook hook);

void reach(Step step, const QString &text);

} // namespace faultpoint
