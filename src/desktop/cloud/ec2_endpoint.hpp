#pragma once
// Where every EC2 request of the desktop goes and how: the settings "ec2EndpointHost" ("host"
// or "host:port", default the provider's endpoint) and "useHttpsEc2Requests" (default true:
// the requests carry signed account keys, so they travel over TLS unless the user turns it
// off). Every EC2 caller of the interface and of the cloud threads reads them here, once per
// operation; QSettings may be read from any thread.

#include <string>

struct Ec2Endpoint {
  std::string host;
  bool useHttps = true;
};

Ec2Endpoint ec2Endpoint();
