/*
 * Builds one XML configuration document out of three raw string pieces, with the user id, the
 * domain and the expiry time spliced in between them. The result goes straight into the
 * constructor of the settings object, so no file or server is needed. Tests compare the parsed
 * values with literals of their own, so a value changed here has to be changed in those
 * expectations too. Callers that pass nothing get alice, the lab domain and 86400 seconds. The
 * lookup tests also count on some names being absent, such as a role called ghost, so additions
 * must not use those names.
 */
#pragma once

#include <string>

namespace testsupport {

// A provisioned configuration document with every element the reader knows, each with a value
// of its own, so that a test can tell each getter's source apart.
inline std::string FullConfigurationDocument(const std::string& userId = "alice",
                                             const std::string& domain = "lab.dialcraft.test",
                                             const std::string& expires = "86400") {
    // The XML declaration has to be the very first text, so the raw string starts right after the
    // parenthesis. Arguments go in unescaped: a user id with & or < would change the markup.
    // Several entries are there for an edge case: the quoted "out, far" must stay one item, the
    // fax field has no label and falls back to its id, and the widget with an empty url is
    // dropped, so three elements give two widgets. The expiries 3601, 3602 and 3603 differ by one,
    // so a getter that reads its neighbour's element fails. The presence URL has its own host and
    // port because the server base URL is cut from it.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<user-info>
  <user-settings>
    <display-name>Alice Ärcher 😀</display-name>
    <user-id>)" +
           userId + R"(</user-id>
    <user-password>0123456789abcdef0123456789abcdef</user-password>
    <activities>lunch,"out, far"
      <activity id="available" default="true" available="1">Available now</activity>
      <activity id="dnd" available="0">Busy</activity>
    </activities>
    <roles>
      <role id="agent" default="true">Agent</role>
      <role id="boss">Boss</role>
    </roles>
    <fields>
      <field><id>mobile</id><label>Mobile phone</label></field>
      <field><id>fax</id></field>
    </fields>
    <locale><country>NO</country><language>nb</language><variant>bokmal</variant></locale>
    <outbound-line>
      <line service="main" phonenumber="+4722000000" description="Main line"/>
    </outbound-line>
    <features>
      <feature><name>cti</name><enabled>true</enabled><value>v1</value></feature>
      <feature><name>sms</name><enabled>false</enabled></feature>
    </features>
    <answerplaces>
      <answerplace type="mobile" label="My mobile" uri="tel:+4799000000"/>
    </answerplaces>
    <exchange-settings>
      <userid>alice@corp</userid><url>https://mail.corp/ews</url><port>443</port>
      <period>120</period><busy-threshold>900</busy-threshold>
    </exchange-settings>
    <emergency-warning enabled="true">Emergency calls go to 112</emergency-warning>
  </user-settings>
  <sip-server-settings>
    <proxy>sip.lab.dialcraft.test:5061</proxy><realm>lab-realm</realm><domain>)" +
           domain + R"(</domain>
  </sip-server-settings>
  <configuration-settings>
    <send-tos>184</send-tos>
    <session-expires>1800</session-expires>
    <rtp-start-port>20000</rtp-start-port>
    <rtp-stop-port>20999</rtp-stop-port>
    <subscription-expires>3601</subscription-expires>
    <registration-expires>3602</registration-expires>
    <publish-expires>3603</publish-expires>
    <call-log-refresh>15000</call-log-refresh>
    <codecs>OPUS<codec name="PCMU"/><codec name="G722"/></codecs>
    <acd-login-url>https://lab/acd-login</acd-login-url>
    <attendant-login-url>https://lab/attendant-login</attendant-login-url>
    <contact-list-uri>sip:contacts@lab</contact-list-uri>
    <call-list-uri>sip:calls@lab</call-list-uri>
    <history-url>https://lab/history</history-url>
    <call-park-uri>sip:park@lab</call-park-uri>
    <music-on-hold-uri>sip:moh@lab</music-on-hold-uri>
    <recording-uri>sip:rec@lab</recording-uri>
    <conference-factory-uri>sip:conf@lab</conference-factory-uri>
    <conference-setup-uri>sip:confsetup@lab</conference-setup-uri>
    <edit-contacts-url>https://lab/edit-contacts</edit-contacts-url>
    <self-provisioning-url>https://lab/self</self-provisioning-url>
    <user-profile-url>https://lab/profile</user-profile-url>
    <unified-messaging-url>https://lab/um</unified-messaging-url>
    <set-presence-url>https://lab.example:8443/api/presence/set</set-presence-url>
    <book-conference-url>https://lab/book</book-conference-url>
    <start-kolvex-url>https://lab/kolvex-start</start-kolvex-url>
    <call-routing-url>https://lab/routing</call-routing-url>
    <click-to-call-url>https://lab/c2c</click-to-call-url>
    <send-sms-url>https://lab/sms</send-sms-url>
    <nightmode-url>https://lab/night</nightmode-url>
    <upgrade-download-url>https://lab/download</upgrade-download-url>
    <publish-idle>1</publish-idle>
    <publish-idle-threshold>300</publish-idle-threshold>
    <acd-view enabled="true"/>
    <attendant-view enabled="true"/>
    <header-answer-mode enabled="true"/>
    <tickets-url>https://lab/tickets</tickets-url>
    <comm-log-url>https://lab/commlog</comm-log-url>
    <phone-labels-uri>https://lab/labels</phone-labels-uri>
    <personal-contacts-uri>https://lab/contacts</personal-contacts-uri>
    <buddy-list-uri>https://lab/buddies</buddy-list-uri>
    <presence-uri>https://lab/presence</presence-uri>
    <timezone-uri>https://lab/tz</timezone-uri>
    <sms-character-limit>160</sms-character-limit>
    <kolvex-url>https://lab/kolvex</kolvex-url>
    <legal-url>https://lab/legal</legal-url>
    <privacy-url>https://lab/privacy</privacy-url>
  </configuration-settings>
  <security-settings><tls-support>required</tls-support><srtp-support>optional</srtp-support></security-settings>
  <widgets><widget url="https://lab/w1"/><widget url=""/><widget url="https://lab/w2"/></widgets>
  <configuration-expires>)" +
           expires + R"(</configuration-expires>
  <server-messages>
    <upgrade><recommended-version>2.0.0.1</recommended-version><required-version>1.5.0.0</required-version></upgrade>
  </server-messages>
</user-info>
)";
}

}  // namespace testsupport
