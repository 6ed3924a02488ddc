// fakeplatform.cpp: a file that looks like a Qt platform plugin to anyone reading its metadata;
// never loaded.
#include <QObject>

class FakePlatform : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "fakeplatform.json")
};

#include "fakeplatform.moc"
