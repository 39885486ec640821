<?xml version="1.0" encoding="UTF-8"?>
<!-- A sheet that asks the network for a document. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <body><xsl:value-of select="count(document('http://127.0.0.1:9/report.xml'))"/></body>
  </xsl:template>
</xsl:stylesheet>
