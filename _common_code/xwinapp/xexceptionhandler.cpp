/*
 * Carries a fault signal as a C++ exception thrown by pointer. TranslateSE records the signal
 * number, the fault record and the return addresses before it throws; the reporting methods later
 * work from these stored values and leave the formatting to pelmora functions. Whoever catches the
 * pointer ends the object through Delete.
 */
#include "_common_code/xwinapp/xexceptionhandler.h"

#include <cstring>

CXExceptionHandler::CXExceptionHandler(unsigned code, const FaultContext* fault) : m_code(code)
{
    if (fault)
        m_fault = *fault;
    pelmora::Trace("\nEccezione!\n");
}

// m_autoDelete is not copied: it marks the one object TranslateSE allocated.
CXExceptionHandler::CXExceptionHandler(const CXExceptionHandler& other) : m_code(other.m_code), m_fault(other.m_fault)
{
}

void CXExceptionHandler::TranslateSE(unsigned code, const FaultContext* fault)
{
    auto* e = new CXExceptionHandler(code, fault);
    e->m_autoDelete = true;
    // Taken before the throw, because unwinding gives up the frames these addresses are read from.
    pelmora::ReturnAddressesOfFrames(pelmora::FramePointerOf(e->m_fault.context), e->m_returnAddresses);
    throw e;
}

pelmora::FaultInfo CXExceptionHandler::Fault() const
{
    return pelmora::FaultOfSignal(static_cast<int>(m_code), m_fault.info, m_fault.context);
}

int CXExceptionHandler::GetExceptionDescription(std::string& text, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    return pelmora::GetFaultDescription(Fault(), text) ? 1 : 0;
}

// The text must fit with its terminator: 10 characters need a maxLength of at least 11. Otherwise
// the result is 0 and the buffer holds an empty string, or is left untouched when maxLength is 0.
int CXExceptionHandler::GetErrorMessage(char* buffer, std::size_t maxLength, unsigned* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    std::string text;
    GetExceptionDescription(text);
    if (text.size() < maxLength) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 1;
    }
    if (maxLength > 0)
        buffer[0] = '\0';
    return 0;
}

int CXExceptionHandler::ReportError(pelmora::MessageButtons buttons) const
{
    std::string text;
    GetExceptionDescription(text);
    return pelmora::ShowMessage(text, pelmora::MessageIcon::Error, buttons);
}

int CXExceptionHandler::IsContinuable() const
{
    const int signal = static_cast<int>(m_code);
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
    // The kernel's codes are positive; a process that sent the signal (kill,
    // raise) gave one of 0 or below, and nothing faulted. Without the
    // information nobody can tell, and the fault is taken as the kernel's.
    const bool raisedByProcessor = !m_fault.info || m_fault.info->si_code > 0;
    // SIGSEGV with si_code 1 gives 0; the same signal sent by kill, with si_code 0, gives 1, as
    // does SIGABRT.
    return fault && raisedByProcessor ? 0 : 1;
}

// The object may be gone afterwards, so the caller must not use it again.
void CXExceptionHandler::Delete()
{
    if (m_autoDelete)
        delete this;
}

void CXExceptionHandler::GetSystemDescription(std::string& text) const { pelmora::GetSystemDescription(text); }

void CXExceptionHandler::GetModuleList(std::string& text) const { pelmora::GetModuleList(text); }

int CXExceptionHandler::WriteMiniDump(const std::string& path, const std::string& title) const
{
    const pelmora::FaultInfo fault = Fault();
    return pelmora::WriteMiniDump(path.c_str(), title.c_str(), &fault, m_fault.context, m_returnAddresses) ? 1 : 0;
}

void CXExceptionHandler::GetExceptionSummary(std::string& text) const { pelmora::GetExceptionSummary(Fault(), text); }

int CXExceptionHandler::GetRegisters(std::string& text) const
{
    return pelmora::GetRegisters(m_fault.context, text) ? 1 : 0;
}

void CXExceptionHandler::GetStackDump(std::string& text) const
{
    // Starts at the stack pointer saved with the fault, not at that of the running code.
    pelmora::GetStackDump(pelmora::StackPointerOf(m_fault.context), text);
}

void CXExceptionHandler::GetStackTrace(std::string& text) const { pelmora::GetStackTrace(m_returnAddresses, text); }
