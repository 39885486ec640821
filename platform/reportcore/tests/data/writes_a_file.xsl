<?xml version="1.0" encoding="UTF-8"?>
<!-- A sheet that tries to write a second file beside its output. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
  <xsl:param name="target" select="'side_file.txt'"/>
  <xsl:template match="/">
    <exsl:document href="{$target}" method="text">written</exsl:document>
    <body>done</body>
  </xsl:template>
</xsl:stylesheet>
