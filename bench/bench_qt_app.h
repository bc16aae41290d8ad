#pragma once
// The Qt application object the window benchmarks need, made on first use.
#include <QByteArray>
#include <QtGlobal>

namespace bench {

// Never destroyed on purpose: a function-static application would be torn
// down by the exit handlers after Qt's own globals, which crashes in
// QGuiApplication's destructor once every benchmark has already reported.
template <class Application>
Application& QtApplication(const char* name)
{
    static Application* app = [name] {
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new Application(argc, argv);
    }();
    return *app;
}

}  // namespace bench
