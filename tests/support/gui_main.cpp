#include <QApplication>

#include <gtest/gtest.h>

// GUI tests share one application object; each test builds its own window.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
