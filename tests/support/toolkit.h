// toolkit.h: the test program's QApplication, made by its main and owned, while a test's
// windows live, by their TApplication, as the game's own is; VORLANE_TEST_MAIN replaces QTEST_MAIN.
#pragma once

#include <QApplication>
#include <QTest>

#include <memory>

// Null while a TApplication holds it.
inline std::unique_ptr<QApplication>& testToolkit()
{
    static std::unique_ptr<QApplication> toolkit;
    return toolkit;
}

// Makes the toolkit as QTEST_MAIN does, and ends it with the test program.
class TestToolkit {
public:
    TestToolkit(int& argc, char** argv)
    {
        testToolkit() = std::make_unique<QApplication>(argc, argv);
        testToolkit()->setAttribute(Qt::AA_Use96Dpi, true);
    }
    ~TestToolkit() { testToolkit().reset(); }
    TestToolkit(const TestToolkit&) = delete;
    TestToolkit& operator=(const TestToolkit&) = delete;
};

#define VORLANE_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        const TestToolkit toolkit(argc, argv);                                                                         \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
