// trywait.h: QTRY_VERIFY and QTRY_COMPARE without their warnings. From Qt 6.8 on those macros
// narrow a 64-bit millisecond count to int in the caller's own code, where -Wconversion flags
// every use (a system header does not hide a macro's body); QTest::qWaitFor waits the same
// five seconds inside Qt's header.
#pragma once

#include <QTest>

#define VORLANE_TRY_VERIFY(expr) QVERIFY2(QTest::qWaitFor([&] { return bool(expr); }), #expr)

#define VORLANE_TRY_COMPARE(actual, expected) \
    do { \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }); \
        QCOMPARE(actual, expected); \
    } while (false)
