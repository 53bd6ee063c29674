/*
 * Reads both settings afresh on each call, so a changed setting applies from the next call on.
 */
#include "desktop/cloud/ec2_endpoint.hpp"

#include "http/ec2_client.hpp"

#include <QSettings>
#include <QString>

Ec2Endpoint ec2Endpoint() {
  const QSettings settings;
  Ec2Endpoint endpoint;
  endpoint.host = settings
                      .value(QStringLiteral("ec2EndpointHost"),
                             QString::fromUtf8(hv::default_ec2_endpoint_host))
                      .toString()
                      .trimmed()
                      .toStdString();
  // The default above covers only a missing key; a stored empty or blank value trims to nothing
  // and lands here.
  if (endpoint.host.empty()) endpoint.host = hv::default_ec2_endpoint_host;
  endpoint.useHttps = settings.value(QStringLiteral("useHttpsEc2Requests"), true).toBool();
  return endpoint;
}
