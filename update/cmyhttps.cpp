#include "update/cmyhttps.h"

CMyHttps::CMyHttps(QString version, QObject* parent) : QObject(parent), m_version(version) {}

void CMyHttps::CheckVersion() {}
