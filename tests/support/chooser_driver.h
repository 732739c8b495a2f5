// Works the next real file chooser once it is shown, as a user would, then lets it go.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

inline void WhenChooserShown(std::function<void(QFileDialog&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        act(*box);
        if (box->isVisible()) {
            box->reject();
        }
        // A box the chooser opened over itself (a name not found, say) fails the test
        // instead of waiting for a click.
        QTimer::singleShot(200, [] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "a box was left open: " << message->text().toStdString();
                message->reject();
            }
        });
    });
    timer->start();
}
