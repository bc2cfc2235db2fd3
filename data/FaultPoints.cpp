/*
 * Keeps one process-wide hook for the steps of database calls and runs it on the thread that
 * reaches a step.
 */
#include "data/FaultPoints.h"

#include <atomic>
#include <memory>

namespace faultpoint {

namespace {

std::shared_ptr<const Hook> &installed()
{
    static std::shared_ptr<const Hook> hook;
    return hook;
}

std::atomic<bool> s_any{false};

} // namespace

void install(Hook hook)
{
    std::atomic_store(&installed(), hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr);
    s_any = bool(std::atomic_load(&installed()));
}

void reach(Step step, const QString &text)
{
    if (!s_any)
        return;
    // The local copy keeps the hook alive during its call, even if install() replaces it.
    if (const std::shared_ptr<const Hook> hook = std::atomic_load(&installed()))
        (*hook)(step, text);
}

} // namespace faultpoint
