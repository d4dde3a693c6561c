#include <gtest/gtest.h>
#include <QApplication>

// One QApplication for the whole test process; GUI tests render on the offscreen platform.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
