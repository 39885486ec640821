<?xml version="1.0" encoding="UTF-8"?>
<!-- First stage: a report description becomes the sheet of its data. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:out="urn:korvel:alias">
  <xsl:namespace-alias stylesheet-prefix="out" result-prefix="xsl"/>
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/report">
    <out:stylesheet version="1.0">
      <out:output method="html" encoding="UTF-16"/>
      <out:template match="/data">
        <body>
          <h2><xsl:value-of select="header"/></h2>
          <table>
            <tr><xsl:for-each select="column"><th><xsl:value-of select="."/></th></xsl:for-each></tr>
            <out:for-each select="{row}">
              <tr>
                <xsl:for-each select="column">
                  <td><out:value-of select="{@name}"/></td>
                </xsl:for-each>
              </tr>
            </out:for-each>
          </table>
        </body>
      </out:template>
    </out:stylesheet>
  </xsl:template>
</xsl:stylesheet>
